// load_job.h - one batch of LoadBatch: the host's requests, their results, which have started,
// and the completions that hosts wait for and collect.
//
// A request moves from pending to started (a thread of the pool took it) or to cancelled (the
// host got there first), and then to done; the step out of pending is one compare-and-swap, so a
// request is read at most once and a cancel never races a read. A completion is counted only after
// the result is stored and the callback has returned, so that a host that saw every request
// completed may free the batch. The completed requests are also listed in the order they
// completed, without a lock (each completion takes the next place of the list and marks it
// filled), for NextLoaded.
#ifndef VFS_VFS_LOAD_JOB_H_
#define VFS_VFS_LOAD_JOB_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vfs.h"

namespace VFS {

class LoadJob {
 public:
  // REQUIRES: `requests` holds `count` requests and outlives the job's last completion. `keep`
  // is held until the job is destroyed (what `context` points into, say).
  LoadJob(const LoadRequest* requests, uint64_t count, LoadCallback callback, void* context,
          uint64_t generation, std::shared_ptr<void> keep = nullptr);
  // Frees the buffers that the library allocated for the results.
  ~LoadJob();
  LoadJob(const LoadJob&) = delete;
  LoadJob& operator=(const LoadJob&) = delete;

  uint64_t count() const { return count_; }
  const LoadRequest& request(uint64_t index) const { return requests_[index]; }
  // The manager generation that the batch was made with (VfsManager::generation).
  uint64_t generation() const { return generation_; }
  // The request that starts `n`-th: descending priority, ties in array order.
  uint64_t StartOrder(uint64_t n) const { return order_ ? order_[n] : n; }

  // Moves request `index` from pending to started; false when it was cancelled.
  bool Start(uint64_t index);
  // Moves a pending request to cancelled; false when it had started or completed.
  bool Cancel(uint64_t index);
  // Every pending request is cancelled from now on.
  void CancelAll() { cancelAll_.store(true, std::memory_order_release); }

  // Stores the result of a request that started or was cancelled, calls the callback and counts
  // the completion; with `owned`, result.data is the library's, freed with the job. Called by the
  // pool's threads, no lock held.
  void Complete(uint64_t index, const LoadResult& result, bool owned);

  // Whether request `index` has completed, and its result when it has.
  bool ResultOf(uint64_t index, LoadResult* result) const;
  // NextLoaded: up to `capacity` results not handed out before, waiting up to `timeoutMs`.
  uint64_t TakeCompleted(LoadResult* results, uint64_t capacity, int timeoutMs);
  // The requests not yet completed after waiting up to `timeoutMs` (negative: no limit).
  uint64_t Wait(int timeoutMs);

 private:
  enum State : uint8_t { kPending = 0, kStarted = 1, kCancelled = 2, kDone = 3, kDoneOwned = 4 };
  // Waits on `changed_` until `ready` holds or `timeoutMs` has passed, counted in `waiters`;
  // whether it holds.
  template <typename Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::atomic<uint32_t>& waiters, int timeoutMs,
               Ready ready);

  const LoadRequest* requests_;
  const uint64_t count_;
  const LoadCallback callback_;
  void* const context_;
  const uint64_t generation_;
  const std::shared_ptr<void> keep_;
  // platform::ForkCount at construction: in a child made by fork() the job's threads are gone,
  // so it is never waited for there.
  const uint64_t forks_;
  std::unique_ptr<uint64_t[]> order_;  // null: array order
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  std::unique_ptr<LoadResult[]> results_;  // valid once a request is done
  std::atomic<bool> cancelAll_{false};
  // The completions in completion order: index + 1 in each place once it is filled.
  std::unique_ptr<std::atomic<uint64_t>[]> finished_;
  std::atomic<uint64_t> finishing_{0};  // places of finished_ taken
  std::atomic<uint64_t> completed_{0};  // completions counted
  // Threads waiting in TakeCompleted, woken by every completion, and in Wait, woken by the last
  // one only: a host that waits for the whole batch costs the pool no wake-up per file.
  std::atomic<uint32_t> nextWaiters_{0};
  std::atomic<uint32_t> allWaiters_{0};
  std::mutex mutex_;  // guards taken_, and the waits on changed_
  std::condition_variable changed_;
  uint64_t taken_ = 0;  // places of finished_ handed out by TakeCompleted
};

}  // namespace VFS

#endif  // VFS_VFS_LOAD_JOB_H_

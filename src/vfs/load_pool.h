// load_pool.h - the library's own threads that read the requests of LoadBatch.
//
// One pool per process, made on first use and never destroyed: its idle threads sleep on a
// condition variable, and a thread that the host's exit stops there holds nothing. A child made
// by fork() has none of the parent's threads and may find the pool's mutex locked, so there the
// first use makes a new pool (the parent's is left as the fork copied it). The pool keeps
// the batches that have requests not yet taken; a free thread takes the few next requests of the
// batch whose next request has the highest priority (ties: the batch queued first) under the
// pool's mutex, and reads them, then completes them, with no lock held. Taking a few at a time
// (up to 16, fewer as a batch runs out, so that every thread gets some) keeps the mutex out of
// the way at millions of requests a second.
#ifndef VFS_VFS_LOAD_POOL_H_
#define VFS_VFS_LOAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vfs/load_job.h"

namespace VFS {

class LoadPool {
 public:
  static constexpr int kMostWorkers = 64;
  static constexpr int kDefaultWorkers = 4;

  static LoadPool& Instance();

  // Queues every request of `job` and starts threads up to the number set. False when no thread
  // of the pool runs and none could be started (the job is then not queued).
  bool Submit(std::shared_ptr<LoadJob> job);
  // Sets the number of threads (1 to kMostWorkers): more are started at the next Submit, those
  // above it stop once they finish what they took. False for a number outside the range.
  bool SetWorkers(int count);
  int workers() const;
  // Whether the calling thread is one of the pool's.
  static bool OnPoolThread();

 private:
  struct Queued {
    std::shared_ptr<LoadJob> job;
    uint64_t next = 0;  // in the job's start order
    uint64_t sequence = 0;
  };
  // The loop of one thread.
  void Run();
  // Starts threads up to target_. REQUIRES: mutex_ held.
  void StartThreads();
  // The queued job to take from next, or queue_.end(). REQUIRES: mutex_ held.
  std::vector<Queued>::iterator Pick();

  // A pool of up to `workers` threads, none started yet.
  explicit LoadPool(int workers) : target_(workers) {}

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::vector<Queued> queue_;
  uint64_t sequence_ = 0;
  std::atomic<int> target_;  // also read without the mutex, by the pool a fork makes anew
  int running_ = 0;
};

}  // namespace VFS

#endif  // VFS_VFS_LOAD_POOL_H_

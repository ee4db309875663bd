// load_job.cc - the state of one batch of LoadBatch, and its completions.
#include "vfs/load_job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/fork_count.h"

namespace VFS {

LoadJob::LoadJob(const LoadRequest* requests, uint64_t count, LoadCallback callback, void* context,
                 uint64_t generation, std::shared_ptr<void> keep)
    : requests_(requests),
      count_(count),
      callback_(callback),
      context_(context),
      generation_(generation),
      keep_(std::move(keep)),
      forks_(platform::ForkCount()),
      states_(new std::atomic<uint8_t>[count]()),
      // Left unset: each result is written by its completion, on the pool's threads.
      results_(new LoadResult[count]),
      finished_(new std::atomic<uint64_t>[count]()) {
  bool mixed = false;
  for (uint64_t i = 1; i < count && !mixed; ++i) {
    mixed = requests[i].priority != requests[0].priority;
  }
  if (!mixed) return;
  order_.reset(new uint64_t[count]);
  for (uint64_t i = 0; i < count; ++i) order_[i] = i;
  std::stable_sort(order_.get(), order_.get() + count, [requests](uint64_t a, uint64_t b) {
    return requests[a].priority > requests[b].priority;
  });
}

LoadJob::~LoadJob() {
  for (uint64_t i = 0; i < count_; ++i) {
    if (states_[i].load(std::memory_order_acquire) == kDoneOwned) std::free(results_[i].data);
  }
}

bool LoadJob::Start(uint64_t index) {
  if (cancelAll_.load(std::memory_order_acquire)) {
    Cancel(index);
    return false;
  }
  uint8_t expected = kPending;
  return states_[index].compare_exchange_strong(expected, kStarted, std::memory_order_acq_rel);
}

bool LoadJob::Cancel(uint64_t index) {
  uint8_t expected = kPending;
  return states_[index].compare_exchange_strong(expected, kCancelled, std::memory_order_acq_rel);
}

void LoadJob::Complete(uint64_t index, const LoadResult& result, bool owned) {
  results_[index] = result;
  if (callback_ != nullptr) callback_(&results_[index], context_);
  states_[index].store(owned ? kDoneOwned : kDone, std::memory_order_release);
  const uint64_t place = finishing_.fetch_add(1, std::memory_order_acq_rel);
  finished_[place].store(index + 1, std::memory_order_release);
  const bool last = completed_.fetch_add(1, std::memory_order_seq_cst) + 1 == count_;
  // A waiter counts itself before it looks at the completions, under the mutex: either it sees
  // this one, or this sees it and wakes it once it sleeps.
  if (nextWaiters_.load(std::memory_order_seq_cst) != 0 ||
      (last && allWaiters_.load(std::memory_order_seq_cst) != 0)) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
}

bool LoadJob::ResultOf(uint64_t index, LoadResult* result) const {
  if (index >= count_ || states_[index].load(std::memory_order_acquire) < kDone) return false;
  *result = results_[index];
  return true;
}

template <typename Ready>
bool LoadJob::WaitFor(std::unique_lock<std::mutex>& lock, std::atomic<uint32_t>& waiters,
                      int timeoutMs, Ready ready) {
  if (ready() || timeoutMs == 0) return ready();
  waiters.fetch_add(1, std::memory_order_seq_cst);
  bool held;
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
    held = true;
  } else {
    held = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  waiters.fetch_sub(1, std::memory_order_seq_cst);
  return held;
}

uint64_t LoadJob::TakeCompleted(LoadResult* results, uint64_t capacity, int timeoutMs) {
  // In a child made by fork() the mutex may have been held by a thread that is not there.
  if (platform::ForkCount() != forks_) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  auto filled = [this] {
    return taken_ < count_ && finished_[taken_].load(std::memory_order_acquire) != 0;
  };
  if (capacity == 0 || taken_ >= count_ || !WaitFor(lock, nextWaiters_, timeoutMs, filled))
    return 0;
  uint64_t n = 0;
  while (n < capacity && filled()) {
    const uint64_t index = finished_[taken_++].load(std::memory_order_acquire) - 1;
    // Filled places follow their request's kDone; the result is final.
    results[n++] = results_[index];
  }
  return n;
}

uint64_t LoadJob::Wait(int timeoutMs) {
  if (platform::ForkCount() != forks_) return count_ - completed_.load(std::memory_order_seq_cst);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, allWaiters_, timeoutMs,
          [this] { return completed_.load(std::memory_order_seq_cst) == count_; });
  return count_ - completed_.load(std::memory_order_seq_cst);
}

}  // namespace VFS

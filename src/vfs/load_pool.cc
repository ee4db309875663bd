// load_pool.cc - the threads of LoadBatch and how they share the queued requests.
#include "vfs/load_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "platform/fork_count.h"
#include "vfs/load_read.h"

namespace VFS {

namespace {
thread_local bool t_onPool = false;
constexpr uint64_t kMostTaken = 16;
}  // namespace

LoadPool& LoadPool::Instance() {
  static std::atomic<LoadPool*> current{nullptr};
  static std::atomic<uint64_t> madeAt{0};
  const uint64_t forks = platform::ForkCount();
  LoadPool* pool = current.load(std::memory_order_acquire);
  if (pool != nullptr && madeAt.load(std::memory_order_acquire) == forks) return *pool;
  // First use, or first use in a child made by fork(): the number of threads carries over.
  auto* fresh = new LoadPool(pool != nullptr ? pool->target_.load() : kDefaultWorkers);
  if (current.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
    madeAt.store(forks, std::memory_order_release);
    return *fresh;
  }
  delete fresh;
  return *pool;
}

bool LoadPool::OnPoolThread() { return t_onPool; }

bool LoadPool::Submit(std::shared_ptr<LoadJob> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  StartThreads();
  if (running_ == 0) return false;
  if (job->count() == 0) return true;
  queue_.push_back(Queued{std::move(job), 0, sequence_++});
  work_.notify_all();
  return true;
}

bool LoadPool::SetWorkers(int count) {
  if (count < 1 || count > kMostWorkers) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = count;
  // Threads above the number wake to stop.
  work_.notify_all();
  return true;
}

int LoadPool::workers() const { return target_.load(); }

void LoadPool::StartThreads() {
  while (running_ < target_) {
    try {
      std::thread(&LoadPool::Run, this).detach();
    } catch (const std::system_error&) {
      return;
    } catch (const std::bad_alloc&) {
      return;
    }
    ++running_;
  }
}

std::vector<LoadPool::Queued>::iterator LoadPool::Pick() {
  auto best = queue_.end();
  int bestPriority = 0;
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    const int priority = it->job->request(it->job->StartOrder(it->next)).priority;
    // The queue is in submission order: a later job wins only with a higher priority.
    if (best == queue_.end() || priority > bestPriority) {
      best = it;
      bestPriority = priority;
    }
  }
  return best;
}

void LoadPool::Run() {
  t_onPool = true;
  // On the thread's stack: a thread that runs needs no memory it could be refused.
  uint8_t scratch[kLoadScratchBytes];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (running_ > target_) {
      --running_;
      return;
    }
    auto picked = Pick();
    if (picked == queue_.end()) {
      work_.wait(lock);
      continue;
    }
    std::shared_ptr<LoadJob> job = picked->job;
    const uint64_t first = picked->next;
    const uint64_t left = job->count() - first;
    const uint64_t share = left / (2 * static_cast<uint64_t>(target_.load()));
    const uint64_t taken = std::min(kMostTaken, std::max<uint64_t>(1, share));
    picked->next += taken;
    if (picked->next == job->count()) queue_.erase(picked);
    lock.unlock();
    for (uint64_t n = first; n < first + taken; ++n) {
      const uint64_t index = job->StartOrder(n);
      if (job->Start(index)) {
        const LoadResult result = ReadRequest(*job, index, scratch);
        job->Complete(index, result, job->request(index).buffer == nullptr);
      } else {
        job->Complete(
            index, LoadResult{kLoadCancelled, 0, nullptr, index, job->request(index).user}, false);
      }
    }
    job.reset();
    lock.lock();
  }
}

}  // namespace VFS

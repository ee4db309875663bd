// spin_lock.h - a lock for a few instructions' worth of work that one thread mostly takes alone
// (the shards of the handle pool and of the held slots, one per thread): one exchange to take,
// one store to give back. A waiter spins briefly, then gives its core away.
#ifndef VFS_PLATFORM_SPIN_LOCK_H_
#define VFS_PLATFORM_SPIN_LOCK_H_

#include <atomic>
#include <thread>

namespace VFS::platform {

class SpinLock {
 public:
  void lock() {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins >= 64) std::this_thread::yield();
      }
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_SPIN_LOCK_H_

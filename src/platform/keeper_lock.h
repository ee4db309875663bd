// keeper_lock.h - a lock that one thread, the keeper, takes almost for free while no other thread
// wants it.
//
// A package's shared stream is used by the handles of the thread that keeps its position, often
// once per byte (Hfgetc), and now and then by the package's own operations on any thread (an add,
// a directory walk, a host asking where the stream stands). A mutex would cost the keeper two
// atomic read-modify-writes per byte. Here the keeper announces itself with one exchange on a
// counter only it writes and looks for other threads; another thread takes the mutex, raises its
// flag and waits until the keeper is outside. Sequentially consistent operations on both sides
// make sure that at least one of them sees the other. While another thread holds it, the keeper
// takes the mutex too, and both are recursive: a holder may take it again. REQUIRES: the keeper
// does not call lock() inside its own section (it would wait for itself).
#ifndef VFS_PLATFORM_KEEPER_LOCK_H_
#define VFS_PLATFORM_KEEPER_LOCK_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/compiler.h"

namespace VFS::platform {

class KeeperLock {
 public:
  KeeperLock() = default;
  KeeperLock(const KeeperLock&) = delete;
  KeeperLock& operator=(const KeeperLock&) = delete;

  // For the keeper thread alone. Returns whether the mutex was taken; pass it to UnlockKeeper.
  bool LockKeeper() {
    const uint32_t depth = keeperDepth_.load(std::memory_order_relaxed);
    keeperDepth_.exchange(depth + 1, std::memory_order_seq_cst);
    if (!othersInside_.load(std::memory_order_seq_cst)) return false;
    return LockKeeperBehindOthers(depth);
  }
  void UnlockKeeper(bool tookMutex) {
    if (tookMutex) {
      UnlockKeeperBehindOthers();
    } else {
      keeperDepth_.store(keeperDepth_.load(std::memory_order_relaxed) - 1,
                         std::memory_order_release);
    }
  }

  // For any thread, the keeper included.
  void lock() {
    mutex_.lock();
    if (othersDepth_++ != 0) return;
    othersInside_.store(true, std::memory_order_seq_cst);
    for (int spins = 0; keeperDepth_.load(std::memory_order_seq_cst) != 0; ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
  }
  void unlock() {
    if (--othersDepth_ == 0) othersInside_.store(false, std::memory_order_release);
    mutex_.unlock();
  }

 private:
  // The keeper's way while another thread holds the lock, kept out of the byte reads' way.
  VFS_OUT_OF_LINE bool LockKeeperBehindOthers(uint32_t depth) {
    keeperDepth_.store(depth, std::memory_order_release);
    mutex_.lock();
    return true;
  }
  VFS_OUT_OF_LINE void UnlockKeeperBehindOthers() { mutex_.unlock(); }

  std::atomic<uint32_t> keeperDepth_{0};  // written by the keeper alone
  std::atomic<bool> othersInside_{false};
  std::recursive_mutex mutex_;
  uint32_t othersDepth_ = 0;  // under mutex_
};

// Holds a KeeperLock as its keeper for a scope.
class KeeperHold {
 public:
  explicit KeeperHold(KeeperLock& lock) : lock_(lock), tookMutex_(lock.LockKeeper()) {}
  ~KeeperHold() { lock_.UnlockKeeper(tookMutex_); }
  KeeperHold(const KeeperHold&) = delete;
  KeeperHold& operator=(const KeeperHold&) = delete;

 private:
  KeeperLock& lock_;
  const bool tookMutex_;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_KEEPER_LOCK_H_

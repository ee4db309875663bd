// stream_keeper.h - the lock of a package's stream and the one thread that keeps the stream's
// position: the first thread whose handle calls ask keeps it from then on, every other thread's
// handle calls read through the package's reader and leave the stream alone.
#ifndef VFS_PACKAGE_STREAM_KEEPER_H_
#define VFS_PACKAGE_STREAM_KEEPER_H_

#include <atomic>
#include <thread>

#include "platform/compiler.h"
#include "platform/keeper_lock.h"

namespace VFS {

class StreamKeeper {
 public:
  // The lock of every use of the stream; the keeper takes it as its keeper (platform::KeeperHold).
  platform::KeeperLock& lock() { return lock_; }
  // Whether the calling thread keeps the stream's position: true for the first thread that asks.
  bool KeptByCaller() const {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id keeper = keeper_.load(std::memory_order_acquire);
    if (keeper == me) return true;
    if (keeper != std::thread::id()) return false;
    return Claim(me);
  }

 private:
  // Makes `me` the keeper when no thread is yet; whether `me` keeps the stream then. Once per
  // package, so out of the byte reads' way.
  VFS_OUT_OF_LINE bool Claim(std::thread::id me) const {
    std::thread::id keeper;
    return keeper_.compare_exchange_strong(keeper, me, std::memory_order_acq_rel) || keeper == me;
  }

  platform::KeeperLock lock_;
  mutable std::atomic<std::thread::id> keeper_{};
};

}  // namespace VFS

#endif  // VFS_PACKAGE_STREAM_KEEPER_H_

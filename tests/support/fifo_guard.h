// fifo_guard.h - FIFOs for tests of code that must never wait on one.
//
// A test makes its FIFOs through a FifoGuard. Should the code under test block on one after all
// (open waiting for a writer or a reader, a read waiting for data), the guard opens the other end
// of every FIFO after a grace period and closes it again, which lets a blocked open return and a
// blocked read see the end of the file: the test then fails through fired() instead of hanging.
#ifndef VFS_TESTS_SUPPORT_FIFO_GUARD_H_
#define VFS_TESTS_SUPPORT_FIFO_GUARD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vfs_test {

class FifoGuard {
 public:
  explicit FifoGuard(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  ~FifoGuard();
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  // Makes a FIFO at `path` (mode 0600) and watches it; false when mkfifo fails.
  bool Make(const std::string& path);
  // Whether the grace period ran out: something was still running and had to be unblocked.
  bool fired() const { return fired_; }

 private:
  void Watch(std::chrono::milliseconds grace);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::string> paths_;
  std::atomic<bool> fired_{false};
  std::thread watcher_;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_FIFO_GUARD_H_

// fifo_guard.cc - the watcher thread that unblocks whatever waits on a test's FIFOs.
#include "support/fifo_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vfs_test {

FifoGuard::FifoGuard(std::chrono::milliseconds grace) : watcher_([this, grace] { Watch(grace); }) {}

FifoGuard::~FifoGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

bool FifoGuard::Make(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.push_back(path);
  return true;
}

void FifoGuard::Watch(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, grace, [this] { return stopping_; })) return;
  fired_ = true;
  // Until the test ends: it may block again on the next call. O_RDWR on a FIFO never waits on
  // Linux and counts as both a reader and a writer.
  while (!stopping_) {
    for (const std::string& path : paths_) {
      int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
  }
}

}  // namespace vfs_test

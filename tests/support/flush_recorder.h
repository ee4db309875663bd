// flush_recorder.h - the package file as a crash would leave it after every flushed write: a copy
// of the file taken after each flush while the recorder lives.
#ifndef VFS_TESTS_SUPPORT_FLUSH_RECORDER_H_
#define VFS_TESTS_SUPPORT_FLUSH_RECORDER_H_

#include <string>
#include <vector>

#include "support/package_builder.h"

namespace vfs_test {

// Copies the file at `path` after every flush of the test Env, keeping each state that differs
// from the one before. Every write of the library is flushed at once, so each copy is one state a
// crash can leave behind (a crash between a write and its flush leaves the state before it).
class FlushRecorder {
 public:
  FlushRecorder(const std::string& path, const PackageImage& initial);
  ~FlushRecorder();
  FlushRecorder(const FlushRecorder&) = delete;
  FlushRecorder& operator=(const FlushRecorder&) = delete;

  int flushes() const { return flushes_; }
  // The initial state first, then one per flush that changed the file.
  const std::vector<PackageImage>& states() const { return states_; }

 private:
  int flushes_ = 0;
  std::vector<PackageImage> states_;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_FLUSH_RECORDER_H_

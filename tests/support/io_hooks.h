// io_hooks.h - test helpers around the hooks of the test Env (hooked_env.h): failing the n-th file operation of one
// kind, and capturing the trace texts of the debug channel. Each removes its hook when it goes.
#ifndef VFS_TESTS_SUPPORT_IO_HOOKS_H_
#define VFS_TESTS_SUPPORT_IO_HOOKS_H_

#include <memory>
#include <string>
#include <vector>

#include "support/hooked_env.h"

namespace vfs_test {

// Fails the n-th operation of kind `op` counted from the installation (n >= 1), and only that one.
class FailNth {
 public:
  FailNth(IoOp op, int n);
  ~FailNth();
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;

  // Operations of the kind seen so far, the failed one included.
  int seen() const { return *seen_; }

 private:
  std::shared_ptr<int> seen_;
};

// Collects every text sent to the debug channel while it lives.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::string>& texts() const { return *texts_; }
  void Clear() { texts_->clear(); }

 private:
  std::shared_ptr<std::vector<std::string>> texts_;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_IO_HOOKS_H_

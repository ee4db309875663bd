// io_hooks.cc - fault and trace hooks for tests.
#include "support/io_hooks.h"

#include "platform/debug_output.h"

namespace vfs_test {

FailNth::FailNth(VFS::platform::IoOp op, int n) : seen_(std::make_shared<int>(0)) {
  std::shared_ptr<int> seen = seen_;
  VFS::platform::SetIoFaultHook(
      [op, n, seen](VFS::platform::IoOp asked) { return asked == op && ++*seen == n; });
}

FailNth::~FailNth() { VFS::platform::SetIoFaultHook(nullptr); }

TraceCapture::TraceCapture() : texts_(std::make_shared<std::vector<std::string>>()) {
  std::shared_ptr<std::vector<std::string>> texts = texts_;
  VFS::platform::SetDebugSink([texts](const std::string& text) { texts->push_back(text); });
}

TraceCapture::~TraceCapture() { VFS::platform::SetDebugSink(nullptr); }

}  // namespace vfs_test

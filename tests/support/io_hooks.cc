// io_hooks.cc - fault and trace hooks for tests, on the test Env.
#include "support/io_hooks.h"


namespace vfs_test {

FailNth::FailNth(IoOp op, int n) : seen_(std::make_shared<int>(0)) {
  std::shared_ptr<int> seen = seen_;
  TestEnv().SetFaultHook([op, n, seen](IoOp asked) { return asked == op && ++*seen == n; });
}

FailNth::~FailNth() { TestEnv().SetFaultHook(nullptr); }

TraceCapture::TraceCapture() : texts_(std::make_shared<std::vector<std::string>>()) {
  std::shared_ptr<std::vector<std::string>> texts = texts_;
  TestEnv().SetDebugHook([texts](const std::string& text) { texts->push_back(text); });
}

TraceCapture::~TraceCapture() { TestEnv().SetDebugHook(nullptr); }

}  // namespace vfs_test

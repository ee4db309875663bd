// fault_loop.cc - the fault loop over the platform's fault hook.
#include "support/fault_loop.h"

#include <gtest/gtest.h>

#include "support/io_hooks.h"

namespace vfs_test {

using vfs_test::IoOp;

// Runs a call over and over with the failing file operation moved one further each time, and names
// each run's fault in the trace around its check.
const char* IoOpName(IoOp op) {
  switch (op) {
    case IoOp::kOpen:
      return "open";
    case IoOp::kRead:
      return "read";
    case IoOp::kWrite:
      return "write";
    case IoOp::kFlush:
      return "flush";
    case IoOp::kSeek:
      return "seek";
    case IoOp::kSync:
      return "sync";
  }
  return "?";
}

std::string InjectedFault::Describe() const {
  if (!met) return std::string(IoOpName(op)) + ": no failure";
  return std::string(IoOpName(op)) + " " + std::to_string(nth) + " failing";
}

int RunFaultLoop(IoOp op, const std::function<void()>& prepare, const std::function<int()>& call,
                 const std::function<void(const InjectedFault&, int)>& check) {
  for (int nth = 1;; ++nth) {
    prepare();
    if (::testing::Test::HasFatalFailure()) return nth - 1;
    int result;
    bool met;
    {
      // The fault hook is gone again at the end of this block, so the check's own file operations
      // run undisturbed.
      FailNth fail(op, nth);
      result = call();
      // For a call that makes two writes, the third run sees 2 of 3 and the loop returns 2.
      met = fail.seen() >= nth;
    }
    const InjectedFault fault{op, nth, met};
    SCOPED_TRACE(fault.Describe());
    check(fault, result);
    if (!met) return nth - 1;
    if (::testing::Test::HasFatalFailure()) return nth;
  }
}

}  // namespace vfs_test

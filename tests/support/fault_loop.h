// fault_loop.h - the fault loop: a call is run again and again, each time with the next file
// operation of one kind failing, until every operation of that kind has failed once.
#ifndef VFS_TESTS_SUPPORT_FAULT_LOOP_H_
#define VFS_TESTS_SUPPORT_FAULT_LOOP_H_

#include <functional>
#include <string>

#include "support/hooked_env.h"

namespace vfs_test {

// One run of the loop.
struct InjectedFault {
  vfs_test::IoOp op;
  int nth;    // the operation of kind `op` that was to fail, counted from 1
  bool met;   // false for the last run, whose call made fewer than `nth` such operations
  std::string Describe() const;  // "write 3 failing", or "write: no failure" for the last run
};

// For nth = 1, 2, ...: `prepare()` sets the scene, `call()` runs with the nth operation of kind
// `op` failing (and only that one), and `check(fault, result)` looks at what came of it. The loop
// ends with the first run whose call never reached its nth operation: that run met no fault at all,
// and `check` sees it too (fault.met false), so that a test can check the undisturbed call or just
// tidy up. It also ends after a fatal test failure. Returns the number of runs that met their fault.
int RunFaultLoop(vfs_test::IoOp op, const std::function<void()>& prepare,
                 const std::function<int()>& call,
                 const std::function<void(const InjectedFault&, int)>& check);

// The name of an operation kind: "open", "read", "write", "flush" or "seek".
const char* IoOpName(vfs_test::IoOp op);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_FAULT_LOOP_H_

// fault_injection_test.cc - every file operation of an add, a replacement and a delete, failed in
// turn: the call reports a failed write or flush, nothing crashes, and after a restart the package
// opens and every other stored file reads back byte for byte.
//
// For each call and each kind of operation (open, read, write, flush, seek) the k-th operation of
// that kind fails, for every k up to the number of such operations the call makes. Each row of
// figures goes to RecordFigure: how many faults were tried, how many calls reported them, how many
// succeeded all the same with a sound package (an operation whose failure the call can take in its
// stride), and how many other stored files were lost (always 0).
#include "support/hooked_env.h"

#include <string>
#include <vector>

#include "format/verify.h"
#include "support/fault_loop.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using vfs_test::IoOp;

const char kPackage[] = "../resources/a.pak";

class FaultInjectionTest : public VfsTest {};

TEST_F(FaultInjectionTest, EveryFailedOperationLosesNoOtherStoredFile) {
  const PackageImage image = RobustnessPackage();
  int allTried = 0;
  for (const WritingCall& call : WritingCalls()) {
    const std::vector<std::string> others = OthersThan(call.target);
    for (IoOp op : {IoOp::kOpen, IoOp::kRead, IoOp::kWrite, IoOp::kFlush, IoOp::kSeek}) {
      int reported = 0, tolerated = 0, lost = 0, soundAfter = 0;
      const int total = RunFaultLoop(
          op,
          [&] {
            image.WriteTo(kPackage);
            ASSERT_EQ(VFS::InitVFS(), 1);
          },
          call.call,
          [&](const InjectedFault& fault, int rc) {
            if (!fault.met) {  // the undisturbed call
              EXPECT_EQ(rc, 0) << call.name;
              VFS::ShutdownVFS();
              return;
            }
            const std::string where = call.name + ", " + fault.Describe();
            if (op == IoOp::kWrite || op == IoOp::kFlush) {
              EXPECT_NE(rc, 0) << where << ": a failed write was reported as success";
            }
            if (rc != 0) {
              ++reported;
            } else {
              // The failure was taken in stride: the call did all it promised.
              ++tolerated;
              EXPECT_TRUE(VFS::VerifyPackage(kPackage).empty()) << where;
              EXPECT_TRUE(SameContent(ReadStored(call.target), call.after)) << where;
            }
            VFS::ShutdownVFS();

            // As after a restart of the host: the package opens, the other files are all there.
            ASSERT_EQ(VFS::InitVFS(), 1) << where << ": the package no longer opens";
            if (VFS::VerifyPackage(kPackage).empty()) ++soundAfter;
            for (const std::string& name : others) {
              const std::optional<std::string> got = ReadStored(name);
              if (got != RobustnessFiles().at(name)) ++lost;
              EXPECT_TRUE(SameContent(got, RobustnessFiles().at(name))) << where << ": " << name;
            }
            // The target holds its old bytes, its new bytes, or is gone; never anything else.
            const std::optional<std::string> target = ReadStored(call.target);
            if (target) {
              EXPECT_TRUE(target == call.before || target == call.after) << where;
            }
            // A retry without the fault succeeds (a delete finds nothing left to delete when the
            // failed one got as far as the index) and leaves the other files as they were.
            EXPECT_EQ(call.call(), call.after || target ? 0 : 1) << where << ", retried";
            if (call.after) {
              EXPECT_TRUE(SameContent(ReadStored(call.target), call.after))
                  << where << ", retried";
            }
            for (const std::string& name : others) {
              EXPECT_TRUE(SameContent(ReadStored(name), RobustnessFiles().at(name)))
                  << where << ", retried: " << name;
            }
            VFS::ShutdownVFS();
          });
      if (HasFatalFailure()) return;
      allTried += total;
      RecordFigure("fault call=\"" + call.name + "\" kind=" + IoOpName(op) +
                   " tried=" + std::to_string(total) + " reported=" + std::to_string(reported) +
                   " tolerated=" + std::to_string(tolerated) +
                   " sound_after=" + std::to_string(soundAfter) + " lost=" + std::to_string(lost));
    }
  }
  EXPECT_GT(allTried, 100);
}

}  // namespace
}  // namespace vfs_test

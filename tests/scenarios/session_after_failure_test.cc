// session_after_failure_test.cc - a failed write never leaves the session unable to go on: after an
// add or a delete fails at any of its writes, every other stored file still reads back in the same
// session, a different add still succeeds, and after a restart the package still holds every file
// that was reported stored.
#include <map>
#include <string>

#include "support/hooked_env.h"
#include "support/fault_loop.h"
#include "support/package_builder.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using vfs_test::IoOp;

class SessionAfterFailureTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    PackageBuilder()
        .File("a\\keep.txt", std::string(700, 'k'))
        .File("a\\del.txt", std::string(500, 'd'))
        .File("b\\other.bin", std::string(3000, 'o'))
        .FreeSlot(600)   // first fit for 550 bytes, taken whole
        .FreeSlot(5000)  // first fit for 1000 bytes, split
        .WriteTo(Resource("p.pak"));
    WriteLocalFile("small.src", std::string(100, 's'));
    WriteLocalFile("split.src", std::string(1000, 'S'));
    WriteLocalFile("mid.src", std::string(550, 'm'));
    WriteLocalFile("big.src", std::string(9000, 'B'));
    WriteLocalFile("after.src", std::string(400, 'A'));
  }

  // Every file that should be stored reads back with its bytes.
  void ExpectStored(const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) {
      EXPECT_TRUE(ReadStored(name) == data) << name << " does not read back";
    }
  }
};

TEST_F(SessionAfterFailureTest, EveryFailedWriteLeavesTheSessionUsable) {
  struct Step {
    const char* what;
    int (*run)();
  };
  const Step steps[] = {
      {"reused-slot add", [] { return VFS::AddFile("a\\new.txt", "mid.src", nullptr); }},
      {"split add", [] { return VFS::AddFile("a\\new.txt", "split.src", nullptr); }},
      {"append add with new directories",
       [] { return VFS::AddFile("x\\y\\new.txt", "big.src", nullptr); }},
      {"replacement", [] { return VFS::AddFile("a\\keep.txt", "small.src", nullptr); }},
      {"delete", [] { return VFS::DelFile("a\\del.txt", nullptr); }},
  };
  for (const Step& step : steps) {
    for (IoOp op : {IoOp::kWrite, IoOp::kFlush}) {
      SCOPED_TRACE(step.what);
      const std::map<std::string, std::string> files = {{"a\\keep.txt", std::string(700, 'k')},
                                                        {"a\\del.txt", std::string(500, 'd')},
                                                        {"b\\other.bin", std::string(3000, 'o')}};
      RunFaultLoop(
          op,
          [&] {
            TearDown();
            SetUp();
            ASSERT_EQ(VFS::InitVFS(), 1);
          },
          step.run,
          [&](const InjectedFault& fault, int rc) {
            if (!fault.met) return;  // the step has fewer operations of this kind: all tried
            EXPECT_NE(rc, 0);
            // Only the file the step was about may have changed.
            std::map<std::string, std::string> others = files;
            others.erase("a\\keep.txt");
            if (std::string(step.what) == "delete") others.erase("a\\del.txt");
            if (std::string(step.what) != "replacement") {
              others["a\\keep.txt"] = files.at("a\\keep.txt");
            }
            ExpectStored(others);
            // The same session goes on: a different add succeeds and everything reads back.
            ASSERT_EQ(VFS::AddFile("c\\after.txt", "after.src", nullptr), 0);
            others["c\\after.txt"] = std::string(400, 'A');
            ExpectStored(others);
            VFS::ShutdownVFS();
            ASSERT_EQ(VFS::InitVFS(), 1);
            ExpectStored(others);
          });
    }
  }
}

}  // namespace
}  // namespace vfs_test

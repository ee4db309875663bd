// process_lock_test.cc - the lock between processes as a host meets it: adds and deletes refused
// while another holder has the package open, opens refused while one edits it, the editing mode's
// wait, and file systems that do not lock.
//
// The other holder is a File of the test's own on the package file: two Files of one file are
// two holders, in one process as in two (file_lock_test.cc).
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "package/open_lock.h"
#include "platform/env.h"
#include "support/hooked_env.h"
#include "support/memory_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using VFS::platform::File;
using Mode = File::LockMode;

class ProcessLockTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    VFS::SetAddMessage(false);
    pak_ = Resource("p.pak");
    PackageBuilder().File("a\\one.txt", "one").File("a\\two.txt", "two").WriteTo(pak_);
    WriteLocalFile("source.txt", "a longer source than any stored file");
  }
  void TearDown() override {
    VFS::SetOpenLock(Mode::kShared, 0, nullptr);
    VfsTest::TearDown();
  }

  // Another holder of the package file with `mode`.
  std::unique_ptr<File> Holder(Mode mode) const {
    std::unique_ptr<File> holder = VFS::platform::DefaultEnv()->Open(pak_, "r+b");
    if (holder == nullptr || holder->SetLock(mode) != File::LockResult::kDone) return nullptr;
    return holder;
  }

  std::string pak_;
};

TEST_F(ProcessLockTest, WritesAreRefusedWhileAnotherHolderHasThePackageOpen) {
  ASSERT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kOk);
  struct Write {
    const char* what;
    int (*run)(const char* package);
  };
  const Write writes[] = {
      {"add", [](const char* p) { return VFS::AddFile("a/new.txt", "source.txt", p); }},
      {"replace", [](const char* p) { return VFS::AddFile("a/one.txt", "source.txt", p); }},
      {"delete", [](const char* p) { return VFS::DelFile("a/two.txt", p); }},
  };
  const std::string before = ReadLocalFile(pak_);
  {
    std::unique_ptr<File> holder = Holder(Mode::kShared);
    ASSERT_NE(holder, nullptr);
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      EXPECT_EQ(w.run(pak_.c_str()), VFS::kInUseElsewhere);
      EXPECT_EQ(VFS::LastError(), VFS::kInUseElsewhere);
      EXPECT_EQ(std::string(VFS::LastErrorMessage()).find("in use by another process"), 0u)
          << VFS::LastErrorMessage();
    }
    EXPECT_EQ(ReadLocalFile(pak_), before);
    EXPECT_TRUE(VFS::FileExist("a/two.txt"));
    EXPECT_FALSE(VFS::FileExist("a/new.txt"));
  }
  // Once the holder is gone every write goes through, and each gives the package back shared.
  for (const Write& w : writes) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(w.run(pak_.c_str()), VFS::kOk);
    EXPECT_EQ(Holder(Mode::kExclusive), nullptr);
    EXPECT_NE(Holder(Mode::kShared), nullptr);
  }
  EXPECT_FALSE(VFS::FileExist("a/two.txt"));
  EXPECT_TRUE(VFS::FileExist("a/new.txt"));
}

TEST_F(ProcessLockTest, OpensAreRefusedWhileAnotherHolderEditsThePackage) {
  std::string traces;
  TestEnv().SetDebugHook([&traces](const std::string& text) { traces += text; });
  std::unique_ptr<File> editor = Holder(Mode::kExclusive);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kInUseElsewhere);
  EXPECT_EQ(VFS::Hfopen("a/one.txt", "rb", pak_.c_str()), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kInUseElsewhere);
  EXPECT_EQ(VFS::InitVFS(), 0);
  EXPECT_EQ(VFS::LastError(), VFS::kInUseElsewhere);
  EXPECT_NE(traces.find("p.pak: in use by another process"), std::string::npos) << traces;
  VFS::ShutdownVFS();
  editor.reset();
  EXPECT_EQ(VFS::InitVFS(), 1);
  EXPECT_TRUE(VFS::FileExist("a/one.txt"));
}

TEST_F(ProcessLockTest, TheEditingModeHoldsThePackageAloneAndWaitsForIt) {
  int told = 0;
  VFS::SetOpenLock(Mode::kExclusive, 10, [&told] { ++told; });
  std::unique_ptr<File> holder = Holder(Mode::kShared);
  ASSERT_NE(holder, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    holder.reset();
  });
  const int mounted = VFS::MountPackage(pak_.c_str(), 0);
  release.join();
  EXPECT_EQ(mounted, VFS::kOk);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Holder(Mode::kShared), nullptr);  // held exclusively for its whole life
  EXPECT_EQ(VFS::DelFile("a/one.txt", nullptr), VFS::kOk);
  EXPECT_EQ(Holder(Mode::kShared), nullptr);  // still, after a write
  VFS::ShutdownVFS();
  EXPECT_NE(Holder(Mode::kExclusive), nullptr);

  // A wait that runs out is a refusal, in bounded time.
  VFS::SetOpenLock(Mode::kExclusive, 0.2, nullptr);
  holder = Holder(Mode::kShared);
  EXPECT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kInUseElsewhere);
}

#if !defined(_WIN32)
// A compaction renames a new package over the one it held: a waiting open takes the new one.
TEST_F(ProcessLockTest, AWaitingOpenTakesTheFileThatThePathNamesOnceItGetsTheLock) {
  VFS::SetOpenLock(Mode::kExclusive, 10, nullptr);
  std::unique_ptr<File> holder = Holder(Mode::kExclusive);
  ASSERT_NE(holder, nullptr);
  std::thread compact([this, &holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PackageBuilder().File("a\\new.txt", "new").WriteTo(pak_ + ".tmp");
    std::filesystem::rename(pak_ + ".tmp", pak_);
    holder.reset();
  });
  const int mounted = VFS::MountPackage(pak_.c_str(), 0);
  compact.join();
  ASSERT_EQ(mounted, VFS::kOk);
  EXPECT_TRUE(VFS::FileExist("a/new.txt"));
  EXPECT_FALSE(VFS::FileExist("a/one.txt"));
  EXPECT_EQ(Holder(Mode::kShared), nullptr);  // the new file is the one locked
}
#endif

// A file system that does not lock (the in-memory one of the fuzz targets) opens and writes
// unlocked, as before packages were locked.
TEST_F(ProcessLockTest, AFileSystemWithoutLocksStillWrites) {
  MemoryEnv memory;
  const PackageImage image = PackageBuilder().File("a\\one.txt", "one").Build();
  memory.WriteFile("m.pak", std::string(image.bytes().begin(), image.bytes().end()));
  memory.WriteFile("source.txt", "source");
  VFS::platform::SetEnv(&memory);
  EXPECT_EQ(VFS::MountPackage("m.pak", 0), VFS::kOk);
  EXPECT_EQ(VFS::AddFile("a/new.txt", "source.txt", nullptr), VFS::kOk);
  EXPECT_EQ(VFS::DelFile("a/one.txt", nullptr), VFS::kOk);
  VFS::ShutdownVFS();
  VFS::platform::SetEnv(&TestEnv());
}

}  // namespace
}  // namespace vfs_test

// process_lock_test.cc - the lock between processes as a host meets it: adds and deletes refused
// while another holder has the package open, opens refused while one edits it, the editing mode's
// wait, and file systems that do not lock.
//
// The other holder is a File of the test's own on the package file: two Files of one file are
// two holders, in one process as in two (file_lock_test.cc).
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "package/open_lock.h"
#include "platform/env.h"
#include "support/hooked_env.h"
#include "support/memory_env.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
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

// A child made by fork shares the parent's open files, and with them its lock: had it converted
// that lock, both would write at once from two views of the index and lose each other's adds.
// Parent and child take turns adding; the child reads a stored file after each of the parent's
// turns. Every add either side was told had succeeded must read back once both are done.
TEST_F(ProcessLockTest, AForkedChildAndItsParentNeverWriteAtOnce) {
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    WriteLocalFile("p" + std::to_string(i), "parent's add " + std::to_string(i));
    WriteLocalFile("c" + std::to_string(i), "child's add " + std::to_string(i));
  }
  ASSERT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kOk);
  ASSERT_EQ(ReadStored("a/one.txt"), "one");
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // One byte per turn: the add's result code, or 0x7f for a read that came back wrong.
    for (int i = 0; i < kRounds; ++i) {
      char turn;
      if (read(toChild[0], &turn, 1) != 1) _exit(2);
      const std::string name = "a/c" + std::to_string(i) + ".txt";
      const std::string source = "c" + std::to_string(i);
      char result = static_cast<char>(VFS::AddFile(name.c_str(), source.c_str(), nullptr));
      if (ReadStored("a/one.txt") != std::optional<std::string>("one")) result = 0x7f;
      if (write(toParent[1], &result, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  std::vector<std::string> acknowledged;
  std::vector<int> parentCodes;
  std::vector<int> childCodes;
  int wrongReads = 0;
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "a/p" + std::to_string(i) + ".txt";
    const std::string source = "p" + std::to_string(i);
    parentCodes.push_back(VFS::AddFile(name.c_str(), source.c_str(), nullptr));
    if (parentCodes.back() == VFS::kOk) acknowledged.push_back(name);
    char turn = 1;
    char result = 0;
    ASSERT_EQ(write(toChild[1], &turn, 1), 1);
    ASSERT_EQ(read(toParent[0], &result, 1), 1);
    if (result == 0x7f) {
      ++wrongReads;
    } else {
      childCodes.push_back(result);
      if (result == VFS::kOk) acknowledged.push_back("a/c" + std::to_string(i) + ".txt");
    }
  }
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wrongReads, 0);
  for (int code : childCodes) EXPECT_EQ(code, VFS::kInUseElsewhere);
  for (int code : parentCodes) EXPECT_TRUE(code == VFS::kOk || code == VFS::kInUseElsewhere);
  // With the child gone the package is the parent's alone again.
  EXPECT_EQ(VFS::AddFile("a/after.txt", "p0", nullptr), VFS::kOk);
  acknowledged.push_back("a/after.txt");

  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kOk);
  int lost = 0;
  for (const std::string& name : acknowledged) {
    const bool parents = name.compare(0, 3, "a/p") == 0 || name == "a/after.txt";
    const std::string number = name == "a/after.txt" ? "0" : name.substr(3, name.size() - 7);
    const std::string want = (parents ? "parent's add " : "child's add ") + number;
    if (ReadStored(name) != std::optional<std::string>(want)) {
      ++lost;
      ADD_FAILURE() << name << " was acknowledged and does not read back";
    }
  }
  auto count = [](const std::vector<int>& codes, int code) {
    return std::to_string(std::count(codes.begin(), codes.end(), code));
  };
  RecordFigure(
      "fork rounds=" + std::to_string(kRounds) + " parent_stored=" + count(parentCodes, VFS::kOk) +
      " parent_refused=" + count(parentCodes, VFS::kInUseElsewhere) + " child_stored=" +
      count(childCodes, VFS::kOk) + " child_refused=" + count(childCodes, VFS::kInUseElsewhere) +
      " child_wrong_reads=" + std::to_string(wrongReads) + " lost=" + std::to_string(lost));
}

// A package held exclusively for its whole life (the editing mode) is not the child's either.
TEST_F(ProcessLockTest, AForkedChildNeverWritesUnderItsParentsExclusiveLock) {
  VFS::SetOpenLock(Mode::kExclusive, 0, nullptr);
  ASSERT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kOk);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok = VFS::DelFile("a/two.txt", nullptr) == VFS::kInUseElsewhere &&
                    VFS::AddFile("a/new.txt", "source.txt", nullptr) == VFS::kInUseElsewhere &&
                    ReadStored("a/two.txt") == std::optional<std::string>("two");
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  VFS::ShutdownVFS();
  VFS::SetOpenLock(Mode::kShared, 0, nullptr);
  ASSERT_EQ(VFS::MountPackage(pak_.c_str(), 0), VFS::kOk);
  EXPECT_EQ(ReadStored("a/two.txt"), "two");
  EXPECT_FALSE(VFS::FileExist("a/new.txt"));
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

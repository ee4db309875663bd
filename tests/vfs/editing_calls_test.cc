// editing_calls_test.cc - the calls of a tool that edits one package: a mount that holds its lock
// for the session, a lock the caller holds on the file itself, and the writes into one named
// package whatever the search order says.
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "format/inspect.h"
#include "format/records.h"
#include "platform/env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using LockMode = VFS::platform::File::LockMode;
using LockResult = VFS::platform::File::LockResult;

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a File of its own (as another process would hold it) can take `mode` on `path` now.
bool OtherCanLock(const std::string& path, LockMode mode) {
  std::unique_ptr<VFS::platform::File> other = VFS::platform::CurrentEnv()->Open(path, "r+b");
  return other != nullptr && other->SetLock(mode) == LockResult::kDone;
}

// Whether the file system here locks at all (an in-memory or lockless one answers otherwise).
bool FileSystemLocks(const std::string& path) { return OtherCanLock(path, LockMode::kShared); }

// The names of the directory nodes that the package's tree holds.
std::set<std::string> TreeNames(const std::string& path) {
  std::unique_ptr<VFS::platform::File> file = VFS::platform::CurrentEnv()->Open(path, "rb");
  VFS::PackageHeader header{};
  std::set<std::string> names;
  if (file == nullptr || !VFS::ReadPackageHeader(file.get(), &header)) return names;
  VFS::ForEachTreeNode(file.get(), header.rootDirOffset, VFS::FileSizeOf(file.get()),
                       VFS::TreeOrder::kChildFirst, [&](uint32_t, const VFS::DirNode& node, bool) {
                         names.insert(VFS::FieldText(node.name));
                         return VFS::TreeStep::kFollow;
                       });
  return names;
}

void CountCall(void* context) { ++*static_cast<int*>(context); }

class EditingCallsTest : public VfsTest {};

TEST_F(EditingCallsTest, MountsHoldTheLockAskedForAndWaitForAnotherHolder) {
  PackageBuilder().File("a\\1", "one").Build().WriteTo("p.pak");
  PackageBuilder().File("a\\2", "two").Build().WriteTo("q.pak");
  EXPECT_EQ(VFS::MountPackageLocked("p.pak", 0, 7, nullptr), VFS::kBadName);
  VFS::PackageFileLock* held = nullptr;
  bool locked = true;
  EXPECT_EQ(VFS::LockPackageFile("p.pak", VFS::kLockNone, nullptr, &held, &locked), VFS::kBadName);
  EXPECT_EQ(VFS::LockPackageFile("missing.pak", VFS::kLockShared, nullptr, &held, &locked),
            VFS::kNoPackage);
  EXPECT_EQ(held, nullptr);
  if (!FileSystemLocks("p.pak")) GTEST_SKIP() << "the file system does not lock";

  // An exclusive mount keeps every other holder out until it is unmounted; the next mount takes
  // the default shared lock again.
  ASSERT_EQ(VFS::MountPackageLocked("p.pak", 0, VFS::kLockExclusive, nullptr), VFS::kOk);
  EXPECT_TRUE(VFS::FileExist("a/1"));
  EXPECT_FALSE(OtherCanLock("p.pak", LockMode::kShared));
  ASSERT_EQ(VFS::MountPackage("q.pak", 0), VFS::kOk);
  EXPECT_TRUE(OtherCanLock("q.pak", LockMode::kShared));
  EXPECT_FALSE(OtherCanLock("q.pak", LockMode::kExclusive));

  // A caller's lock waits, says once that it waits, and is refused when the wait runs out.
  int waited = 0;
  const VFS::LockWait wait{1.3, CountCall, &waited};
  EXPECT_EQ(VFS::LockPackageFile("p.pak", VFS::kLockShared, &wait, &held, &locked),
            VFS::kInUseElsewhere);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(waited, 1);
  ASSERT_EQ(VFS::UnmountPackage("p.pak"), VFS::kOk);
  EXPECT_TRUE(OtherCanLock("p.pak", LockMode::kExclusive));

  // The caller holds the file exclusively: a mount with a lock of its own is refused, one that
  // leaves the lock to the caller opens and writes.
  ASSERT_EQ(VFS::LockPackageFile("p.pak", VFS::kLockExclusive, nullptr, &held, &locked), VFS::kOk);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(OtherCanLock("p.pak", LockMode::kShared));
  EXPECT_EQ(VFS::MountPackageLocked("p.pak", 0, VFS::kLockShared, nullptr), VFS::kInUseElsewhere);
  ASSERT_EQ(VFS::MountPackageLocked("p.pak", 0, VFS::kLockHeldByCaller, nullptr), VFS::kOk);
  EXPECT_EQ(VFS::DeleteStoredFile("p.pak", "a/1"), VFS::kOk);
  ASSERT_EQ(VFS::UnmountPackage("p.pak"), VFS::kOk);
  VFS::UnlockPackageFile(held);
  EXPECT_TRUE(OtherCanLock("p.pak", LockMode::kExclusive));
}

TEST_F(EditingCallsTest, WritesGoIntoTheNamedPackageWhateverTheSearchOrderSays) {
  std::ofstream("src.txt") << "new bytes";
  PackageBuilder().File("a\\x", "first").Build().WriteTo("p.pak");
  PackageBuilder().File("a\\x", "second").Build().WriteTo("q.pak");
  ASSERT_EQ(VFS::MountPackage("p.pak", 1), VFS::kOk);
  ASSERT_EQ(VFS::MountPackage("q.pak", 0), VFS::kOk);
  for (const char* package : {static_cast<const char*>(nullptr), "other.pak"}) {
    bool replaced = true;
    EXPECT_EQ(VFS::StoreFileIn(package, "a/y", "src.txt", &replaced), VFS::kNoPackage);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(VFS::SetStoredFileTime(package, "a/x", 1), VFS::kNoPackage);
    EXPECT_EQ(VFS::CreateStoredDirectory(package, "e"), VFS::kNoPackage);
    EXPECT_EQ(VFS::DeleteStoredFile(package, "a/x"), VFS::kNoPackage);
  }

  // Into q.pak, which comes second: its copy is replaced, p.pak's stays first.
  bool replaced = false;
  EXPECT_EQ(VFS::StoreFileIn("q.pak", "a/x", "src.txt", &replaced), VFS::kOk);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(VFS::StoreFileIn("q.pak", "a/new", "src.txt", &replaced), VFS::kOk);
  EXPECT_FALSE(replaced);
  VFS::IFile* f = VFS::Hfopen("a/x", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 5u);  // "first"
  VFS::Hfclose(f);

  // A stored time; a time it holds already writes nothing.
  const unsigned long long time = 132000000000000000ULL;
  EXPECT_EQ(VFS::SetStoredFileTime("q.pak", "a/new", time), VFS::kOk);
  f = VFS::Hfopen("a/new", "rb", "q.pak");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFileTime(), time);
  VFS::Hfclose(f);
  const std::vector<char> timed = Bytes("q.pak");
  EXPECT_EQ(VFS::SetStoredFileTime("q.pak", "a/new", time), VFS::kOk);
  EXPECT_EQ(Bytes("q.pak"), timed);
  EXPECT_EQ(VFS::SetStoredFileTime("q.pak", "a/none", time), VFS::kNotStored);

  // An empty directory with its parent; a second call writes nothing.
  EXPECT_EQ(VFS::CreateStoredDirectory("q.pak", nullptr), VFS::kBadName);
  EXPECT_EQ(VFS::CreateStoredDirectory("q.pak", "e/f"), VFS::kOk);
  const std::set<std::string> tree = TreeNames("q.pak");
  EXPECT_EQ(tree.count("e\\"), 1u);
  EXPECT_EQ(tree.count("e\\f\\"), 1u);
  const std::vector<char> withDirs = Bytes("q.pak");
  EXPECT_EQ(VFS::CreateStoredDirectory("q.pak", "e\\f\\"), VFS::kOk);
  EXPECT_EQ(Bytes("q.pak"), withDirs);

  // A delete from q.pak: a name it does not hold is told apart, and p.pak keeps its copy.
  for (const char* none : {"a/none", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(VFS::DeleteStoredFile("q.pak", none), VFS::kNotStored);
  EXPECT_EQ(VFS::DelFile("a/none", "q.pak"), VFS::kNoPackage);
  EXPECT_EQ(Bytes("q.pak"), withDirs);
  EXPECT_EQ(VFS::DeleteStoredFile("q.pak", "a/x"), VFS::kOk);
  EXPECT_EQ(VFS::DeleteStoredFile("q.pak", "a/x"), VFS::kNotStored);
  EXPECT_TRUE(VFS::FileExist("a/x"));
}

}  // namespace
}  // namespace vfs_test

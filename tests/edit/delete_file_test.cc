// delete_file_test.cc - DelFile and the package's RemoveFile: the bytes written and their order,
// the directory list in every position, the freed slot at the head of the free list, the choice of
// package, the trace texts, and a package that cannot be opened for writing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "package/package.h"
#include "support/hooked_env.h"
#include "support/fault_loop.h"
#include "support/image_assert.h"
#include "support/io_hooks.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/record_writes.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using vfs_test::IoOp;
using Names = std::vector<std::string>;

const char kPackage[] = "../resources/a.pak";


class DeleteFileTest : public VfsTest {
 protected:
  // "a\" lists a\3, a\2, a\1 (most recent first); index places hold a\1, a\2, a\3; one free slot.
  PackageImage ThreeFiles(Layout* layout) {
    return PackageBuilder()
        .File("a\\1", "one")
        .File("a\\2", "two!")
        .File("a\\3", "three")
        .FreeSlot(50)
        .Build(layout);
  }
};

TEST_F(DeleteFileTest, WritesReachTheFileInTheirOrderAndAFailedWriteIsReported) {
  Layout layout;
  const PackageImage image = ThreeFiles(&layout);
  const uint32_t f1 = layout.files.at("a\\1");
  const uint32_t f2 = layout.files.at("a\\2");
  const uint32_t f3 = layout.files.at("a\\3");
  const uint32_t slot = layout.freeSlots[0];

  std::vector<Write> writes;
  writes.push_back(WriteOf(240 + 76 + 24, MakeIndexEntry("a\\3", f3)));  // the last entry moves
  IndexBlock head = image.Get<IndexBlock>(240);
  head.count = 2;
  writes.push_back(WriteOf(240, head));
  // The next record first, then the previous one.
  FileRecord next = image.Get<FileRecord>(f1);
  next.prevInDir = f3;
  writes.push_back(WriteOf(f1, next));
  FileRecord prev = image.Get<FileRecord>(f3);
  prev.nextInDir = f1;
  writes.push_back(WriteOf(f3, prev));
  SpaceBlock oldHead = image.Get<SpaceBlock>(slot);
  oldHead.prevFree = f2;
  writes.push_back(WriteOf(slot, oldHead));
  SpaceBlock freed{};
  freed.flag = 1;
  freed.capacity = 4;
  freed.nextFree = slot;
  writes.push_back(WriteOf(f2, freed));
  PackageHeader header = image.header();
  header.fileCount = 2;
  header.freeSpaceHead = f2;
  writes.push_back(WriteOf(0, header));

  // Failing the k-th write stops the delete there: the file holds exactly the writes before it.
  const int failed = RunFaultLoop(
      IoOp::kWrite,
      [&] {
        image.WriteTo(kPackage);
        ASSERT_EQ(VFS::InitVFS(), 1);
      },
      [] { return VFS::DelFile("a\\2", nullptr); },
      [&](const InjectedFault& fault, int rc) {
        EXPECT_EQ(rc, fault.met ? 6 : 0);
        const size_t done = std::min(static_cast<size_t>(fault.nth - 1), writes.size());
        EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), Apply(image, writes, done)));
        VFS::ShutdownVFS();
      });
  EXPECT_EQ(static_cast<size_t>(failed), writes.size());
  EXPECT_TRUE(PackageIsSound(kPackage));
}

TEST_F(DeleteFileTest, DirectoryListIsRelinkedWhereverTheRecordStands) {
  const struct {
    const char* removed;
    Names listed;
  } cases[] = {
      {"a\\3", {"a\\2", "a\\1"}},  // the head: the directory starts with the next record
      {"a\\2", {"a\\3", "a\\1"}},  // the middle
      {"a\\1", {"a\\3", "a\\2"}},  // the tail
  };
  for (const auto& c : cases) {
    Layout layout;
    ThreeFiles(&layout).WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1);
    ASSERT_EQ(VFS::DelFile(c.removed, nullptr), 0) << c.removed;
    // Seen at once, without reopening anything, and again after a restart.
    EXPECT_FALSE(VFS::FileExist(c.removed));
    EXPECT_EQ(ReadStored(c.removed), std::nullopt);
    EXPECT_EQ(ListStored("a\\"), c.listed) << c.removed;
    EXPECT_TRUE(PackageIsSound(kPackage)) << c.removed;
    VFS::ShutdownVFS();
    ASSERT_EQ(VFS::InitVFS(), 1);
    EXPECT_EQ(ListStored("a\\"), c.listed) << c.removed;
    for (const std::string& kept : c.listed) EXPECT_TRUE(VFS::FileExist(kept.c_str()));
    VFS::ShutdownVFS();
  }

  // A new head's links name its directory afresh.
  Layout layout;
  ThreeFiles(&layout).WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::DelFile("a\\3", nullptr), 0);
  PackageImage after = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(after.Get<DirNode>(layout.dirs.at("a\\")).firstFile, layout.files.at("a\\2"));
  EXPECT_EQ(after.Get<FileRecord>(layout.files.at("a\\2")).prevInDir, 0u);
  EXPECT_EQ(after.Get<FileRecord>(layout.files.at("a\\2")).dirNodeOffset, layout.dirs.at("a\\"));
}

TEST_F(DeleteFileTest, OnlyFileLeavesAnEmptyDirectoryAndTheSlotHeadsTheFreeList) {
  Layout layout;
  PackageImage image = PackageBuilder().File("d\\only", "0123456789", 0, 40).Build(&layout);
  image.WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::DelFile("D/ONLY", nullptr), 0);
  EXPECT_EQ(ListStored("d\\"), Names{});
  PackageImage after = PackageImage::ReadFrom(kPackage);
  const uint32_t at = layout.files.at("d\\only");
  EXPECT_EQ(after.Get<DirNode>(layout.dirs.at("d\\")).firstFile, 0u);
  EXPECT_EQ(after.header().freeSpaceHead, at);
  EXPECT_EQ(after.header().fileCount, 0u);
  SpaceBlock node = after.Get<SpaceBlock>(at);
  EXPECT_EQ(node.flag, 1u);
  EXPECT_EQ(node.capacity, 40u);  // the slot's capacity, not the file's size
  EXPECT_EQ(node.nextFree, 0u);
  EXPECT_EQ(node.prevFree, 0u);
  // Only the first 80 bytes of the slot change.
  EXPECT_TRUE(std::equal(after.bytes().begin() + at + 80, after.bytes().end(),
                         image.bytes().begin() + at + 80));
  EXPECT_TRUE(PackageIsSound(kPackage));
}

TEST_F(DeleteFileTest, RecordInNoDirectoryNoLongerNamesTheFreedSlot) {
  // A hand-made package: "x\b" follows "x\a" in a list that no directory node heads.
  Layout layout;
  PackageImage image =
      PackageBuilder().WithoutTree().File("x\\a", "a").File("x\\b", "b").Build(&layout);
  const uint32_t a = layout.files.at("x\\a");
  const uint32_t b = layout.files.at("x\\b");
  FileRecord ra = image.Get<FileRecord>(a);
  ra.nextInDir = b;
  image.PutRecord(a, ra);
  FileRecord rb = image.Get<FileRecord>(b);
  rb.prevInDir = a;
  image.PutRecord(b, rb);
  image.WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::DelFile("x\\a", nullptr), 0);
  EXPECT_EQ(PackageImage::ReadFrom(kPackage).Get<FileRecord>(b).prevInDir, 0u);
  EXPECT_EQ(ReadStored("x\\b"), "b");
}

TEST_F(DeleteFileTest, FileCountNeverWrapsBelowZero) {
  PackageBuilder().File("a\\x", "x").FileCount(0).WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::DelFile("a\\x", nullptr), 0);
  EXPECT_EQ(PackageImage::ReadFrom(kPackage).header().fileCount, 0u);
}

TEST_F(DeleteFileTest, FirstPackageHoldingThePathLosesItWhateverPackageIsNamed) {
  PackageBuilder().File("a\\x", "from a").WriteTo("../resources/a.pak");
  PackageBuilder().File("a\\x", "from b").WriteTo("../resources/b.pak");
  const PackageImage b = PackageImage::ReadFrom("../resources/b.pak");
  ASSERT_EQ(VFS::InitVFS(), 2);
  TraceCapture traces;
  EXPECT_EQ(VFS::DelFile("a\\x", "../resources/b.pak"), 0);
  EXPECT_EQ(traces.texts(),
            Names({"===VFS: del file start===\n", "===VFS: del file finsihed===\n"}));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("../resources/b.pak"), b));
  EXPECT_TRUE(VFS::FileExist("a\\x"));
  EXPECT_EQ(ReadStored("a\\x"), "from b");

  // The next delete takes b's copy. Then the path is stored nowhere: 1, with nothing written and
  // no trace.
  EXPECT_EQ(VFS::DelFile("a\\x", nullptr), 0);
  traces.Clear();
  const PackageImage a = PackageImage::ReadFrom("../resources/a.pak");
  const PackageImage b2 = PackageImage::ReadFrom("../resources/b.pak");
  for (const char* path : {"a\\x", "a\\none", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(VFS::DelFile(path, nullptr), 1);
  }
  EXPECT_TRUE(traces.texts().empty());
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("../resources/a.pak"), a));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("../resources/b.pak"), b2));
  EXPECT_TRUE(PackageIsSound("../resources/a.pak"));
  EXPECT_TRUE(PackageIsSound("../resources/b.pak"));
}

TEST_F(DeleteFileTest, PackageThatCannotBeOpenedForWritingStaysAsItWas) {
  Layout layout;
  const PackageImage image = ThreeFiles(&layout);
  // A read-only file (root may write it anyway), and an open for writing that fails.
  for (bool readOnly : {true, false}) {
    if (readOnly && WritesReadOnlyFiles()) continue;
    image.WriteTo(kPackage);
    if (readOnly) {
      ASSERT_EQ(chmod(kPackage, 0444), 0);
    }
    ASSERT_EQ(VFS::InitVFS(), 1);
    VFS::Package* package = VFS::GetManager()->FindPackage(kPackage);
    const PackageHeader before = package->header();
    int rc;
    {
      FailNth fail(IoOp::kOpen, readOnly ? 1000 : 1);
      rc = VFS::DelFile("a\\2", nullptr);
    }
    EXPECT_EQ(rc, 6) << readOnly;
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), image)) << readOnly;
    EXPECT_EQ(std::memcmp(&package->header(), &before, sizeof(before)), 0) << readOnly;
    EXPECT_TRUE(VFS::FileExist("a\\2"));
    EXPECT_EQ(ReadStored("a\\2"), "two!");
    EXPECT_EQ(ListStored("a\\"), Names({"a\\3", "a\\2", "a\\1"}));
    VFS::ShutdownVFS();
    chmod(kPackage, 0644);
  }
}

TEST_F(DeleteFileTest, EntryNamingASlotOutsideTheFileFreesNothing) {
  // A damaged entry names a record far past the end: the entry goes, but no free node is written
  // there (the file would grow to 4 GiB to reach it).
  PackageImage image = PackageBuilder().File("a\\x", "x").File("a\\far", "far").Build();
  const uint32_t place = VFS::kIndexStart + sizeof(IndexBlock) + sizeof(IndexEntry);
  IndexEntry far = image.Get<IndexEntry>(place);
  far.recordOffset = 0xF0000000;
  image.PutRecord(place, far);
  image.WriteTo(Resource("p.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(VFS::DelFile("a\\far", nullptr), 0);
  EXPECT_FALSE(VFS::FileExist("a\\far"));
  EXPECT_EQ(PackageImage::ReadFrom(Resource("p.pak")).size(), image.size());
  EXPECT_EQ(PackageImage::ReadFrom(Resource("p.pak")).header().freeSpaceHead, 0u);
  EXPECT_EQ(ReadStored("a\\x"), "x");
}

}  // namespace
}  // namespace vfs_test

// bounded_walks_test.cc - every walk over on-disk links ends within what the file can hold, also
// on a chain that never comes back to a node it has met (so that a visited set alone would not end
// it): the index chain, the free-slot list, the directory tree, a file list and the free
// directory-node list, walked by the library and by the checker. Each walk is measured in reads.
//
// Each chain runs through a region in which every node's link names a node a few bytes further on:
// the region holds several times more distinct nodes than records of that size fit in the file.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "format/verify.h"
#include "package/package.h"
#include "support/hooked_env.h"
#include "support/image_assert.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using vfs_test::IoOp;

constexpr uint32_t kRegionBytes = 200 * 1024;

void PutU32(PackageImage& image, uint32_t offset, uint32_t value) {
  image.Put(offset, &value, sizeof(value));
}

// Appends a region of nodes `stride` bytes apart whose word at `link` names the next node; every
// other byte is zero. Returns the first node's offset.
uint32_t AppendChain(PackageImage& image, uint32_t link, uint32_t stride) {
  const uint32_t start = image.size();
  image.Put(start + kRegionBytes - 1, "", 1);
  for (uint32_t at = start; at + link + 4 <= start + kRegionBytes; at += stride) {
    PutU32(image, at + link, at + stride);
  }
  return start;
}

// Counts the reads while it lives.
class ReadCounter {
 public:
  ReadCounter() {
    vfs_test::TestEnv().SetFaultHook([this](IoOp op) {
      if (op == IoOp::kRead) ++reads_;
      return false;
    });
  }
  ~ReadCounter() { vfs_test::TestEnv().SetFaultHook(nullptr); }
  int reads() const { return reads_; }

 private:
  int reads_ = 0;
};

class BoundedWalksTest : public VfsTest {};

TEST_F(BoundedWalksTest, ChainsThatNeverComeBackEndWithinTheFile) {
  Layout layout;
  const PackageImage base = PackageBuilder().File("a\\x.txt", "x").Build(&layout);
  const struct Case {
    const char* what;
    size_t recordSize;
    uint32_t link;                                      // offset of the link field in the record
    uint32_t stride;                                    // distance between two nodes of the chain
    std::function<void(PackageImage&, uint32_t)> hook;  // makes the package lead into the chain
    std::function<void(VFS::Package&)> walk;            // the library's walk(s) over it
    int addResult;                                      // of an add into "a\" afterwards
  } cases[] = {
      {"index chain", sizeof(VFS::IndexBlock), offsetof(VFS::IndexBlock, next), 12,
       [](PackageImage& image, uint32_t chain) { image.LinkIndexBlock(VFS::kIndexStart, chain); },
       [](VFS::Package& p) {
         p.LoadIndex(VFS::kIndexStart);
         (void)VFS::PackageEditor(p).FindIndexRoom();
         EXPECT_TRUE(VFS::PackageEditor(p).RemoveIndexEntry(VFS::kIndexStart,
                                                            VFS::MakeEntryKey("a\\absent")));
       },
       0},
      {"free-slot list", sizeof(VFS::SpaceBlock), offsetof(VFS::SpaceBlock, nextFree), 12,
       [](PackageImage& image, uint32_t chain) {
         PackageHeader header = image.header();
         header.freeSpaceHead = chain;
         image.SetHeader(header);
       },
       [](VFS::Package& p) {
         VFS::SpaceBlock node{};
         EXPECT_EQ(VFS::PackageEditor(p).FindFreeSlot(p.header().freeSpaceHead, 1, &node), 0u);
       },
       0},
      {"directory tree", sizeof(VFS::DirNode), offsetof(VFS::DirNode, nextSibling), 12,
       [&layout](PackageImage& image, uint32_t chain) {
         DirNode root = image.Get<DirNode>(layout.rootDir);
         root.nextSibling = chain;
         image.PutRecord(layout.rootDir, root);
       },
       [](VFS::Package& p) {
         p.ClearDirMap();
         p.EnsureDirTree();
         EXPECT_LE(p.dirMap().size(), p.FileSize() / sizeof(VFS::DirNode) + 1);
       },
       // The chain's nodes are named "" and use up the load before "a\" is met: the add finds no
       // sound node to link under and refuses.
       5},
      {"file list", sizeof(VFS::FileRecord), offsetof(VFS::FileRecord, nextInDir), 28,
       [&layout](PackageImage& image, uint32_t chain) {
         DirNode dir = image.Get<DirNode>(layout.dirs.at("a\\"));
         dir.firstFile = chain;
         image.PutRecord(layout.dirs.at("a\\"), dir);
       },
       [](VFS::Package& p) {
         EXPECT_LE(ListStored("a\\").size(), p.FileSize() / sizeof(VFS::FileRecord) + 2);
       },
       0},
      {"free directory-node list", sizeof(VFS::DirNode), offsetof(VFS::DirNode, nextFreeDir), 4,
       [](PackageImage& image, uint32_t chain) {
         PackageHeader header = image.header();
         header.freeDirHead = chain;
         image.SetHeader(header);
       },
       nullptr,  // the library only ever takes the head of this list
       0},
  };
  for (const Case& c : cases) {
    PackageImage image = base;
    c.hook(image, AppendChain(image, c.link, c.stride));
    const uint64_t bound = image.size() / c.recordSize + 1;
    ASSERT_GT(kRegionBytes / c.stride, bound + bound / 4) << c.what << ": the chain is too short";
    image.WriteTo(Resource("w.pak"));

    ASSERT_EQ(VFS::InitVFS(), 1) << c.what;
    VFS::Package* package = VFS::GetManager()->FindPackage(Resource("w.pak").c_str());
    ASSERT_NE(package, nullptr);
    int libraryReads = 0;
    {
      ReadCounter counter;
      if (c.walk) c.walk(*package);
      // A few reads besides the walk (block places, the root node, ...), never one per node.
      EXPECT_LE(counter.reads(), static_cast<int>(3 * bound + 8)) << c.what;
      libraryReads = counter.reads();
    }
    // The package takes a file and gives it back, or refuses it cleanly.
    WriteLocalFile("src.bin", "new");
    EXPECT_EQ(VFS::AddFile("a\\new.txt", "src.bin", nullptr), c.addResult) << c.what;
    if (c.addResult == 0) {
      EXPECT_EQ(ReadStored("a\\new.txt"), "new") << c.what;
    }
    VFS::ShutdownVFS();

    // The checker walks every list once, each at most as far as the file can hold its records
    // (a node of the tree reads its first file too).
    image.WriteTo(Resource("w.pak"));
    ReadCounter counter;
    EXPECT_FALSE(VFS::VerifyPackage(Resource("w.pak")).empty()) << c.what;
    EXPECT_LE(counter.reads(), static_cast<int>(2 * bound + 64)) << c.what;
    RecordFigure(std::string("walk name=\"") + c.what + "\" chain=" +
                 std::to_string(kRegionBytes / c.stride) + " bound=" + std::to_string(bound) +
                 " library_reads=" + (c.walk ? std::to_string(libraryReads) : std::string("-")) +
                 " checker_reads=" + std::to_string(counter.reads()));
  }
}

// Index blocks 8 bytes apart: each block's `next` is the next block's `capacity`, and every
// block claims a count far beyond what the file holds, so each one's live places run over most of
// the region. A delete (refused: what the loader reads of such counts changes with the file's
// size) and the checker must still end after a number of reads that follows the size of the file,
// not its square.
TEST_F(BoundedWalksTest, OverlappingIndexBlocksCostReadsInProportionToTheFile) {
  constexpr uint32_t kOverlapBytes = 1024 * 1024;
  constexpr uint32_t kStride = 8;
  PackageImage image = PackageBuilder().File("a\\x.txt", "x").File("a\\y.txt", "y").Build();
  const uint32_t start = image.size();
  image.Put(start + kOverlapBytes - 1, "", 1);
  for (uint32_t at = start; at + kStride + 4 <= start + kOverlapBytes; at += kStride) {
    PutU32(image, at + kStride, at + kStride);  // next; also the next block's capacity
    PutU32(image, at + 4, 0xFFFFFFF0u);         // count
  }
  PutU32(image, start, start);
  image.LinkIndexBlock(VFS::kIndexStart, start);
  image.WriteTo(Resource("w.pak"));
  const uint64_t blocks = image.size() / sizeof(VFS::IndexBlock) + 1;
  const uint64_t places = image.size() / sizeof(VFS::IndexEntry) + 1;
  // A head per block, a read per block's live range (or per 4096 places of it), and the delete's
  // own reads of the record, the tree and the free list.
  const uint64_t bound = 2 * blocks + places / 4096 + 64;

  ASSERT_EQ(VFS::InitVFS(), 1);
  int deleteReads = 0;
  {
    ReadCounter counter;
    EXPECT_EQ(VFS::DelFile("a\\x.txt", nullptr), 6);
    deleteReads = counter.reads();
    EXPECT_LE(static_cast<uint64_t>(deleteReads), bound);
  }
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(Resource("w.pak")), image));
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(ReadStored("a\\x.txt"), "x");
  EXPECT_EQ(ReadStored("a\\y.txt"), "y");
  VFS::ShutdownVFS();

  ReadCounter counter;
  EXPECT_FALSE(VFS::VerifyPackage(Resource("w.pak")).empty());
  EXPECT_LE(static_cast<uint64_t>(counter.reads()), 4 * places + 64);
  RecordFigure("walk name=\"overlapping index blocks (delete)\" chain=" +
               std::to_string(kOverlapBytes / kStride) + " bound=" + std::to_string(places) +
               " library_reads=" + std::to_string(deleteReads) +
               " checker_reads=" + std::to_string(counter.reads()));
}

}  // namespace
}  // namespace vfs_test

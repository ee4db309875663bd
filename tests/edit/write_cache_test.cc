// write_cache_test.cc - adds and deletes that keep the directory copies and the index chain from
// one call to the next write the same bytes as adds and deletes that read both afresh each time,
// and cost no more reads in a large package than in a small one.
//
// Two copies of a package take the same seeded run of stores (new names, new directories,
// replacements with larger and smaller sources) and deletes, one package the straightforward way
// (SetStraightforwardWrites); after every step the results and the two files must be equal byte
// for byte. The packages include shapes that the kept state must not be trusted with: a name held
// by two directory nodes, a spare directory node that is also in the tree, a free slot lying over
// a directory node, a free slot lying over an index block head, an index chain out of file order.
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "edit/package_editor.h"
#include "package/package.h"
#include "support/hooked_env.h"
#include "support/image_assert.h"
#include "support/io_hooks.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "support/writable_package.h"

namespace vfs_test {
namespace {

using VFS::PackageEditor;
using vfs_test::IoOp;

std::string Data(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

// A package with several directories, index blocks chained after the one at 240 (one of them
// with room in the middle of the chain), free slots of several capacities and spare nodes.
PackageImage Roomy(Layout* layout) {
  PackageBuilder builder;
  builder.IndexCapacity(6);
  for (int i = 0; i < 6; ++i) {
    builder.File("d" + std::to_string(i % 3) + "\\f" + std::to_string(i), Data(100 + 300 * i, i));
  }
  builder.Dir("e\\deep\\").FreeSlot(5000).FreeSlot(900).FreeSlot(3000).FreeDirNode().FreeDirNode();
  PackageImage image = builder.Build(layout);
  uint32_t full =
      image.AppendIndexBlock(2, {MakeIndexEntry("d0\\gone1", 4), MakeIndexEntry("d0\\gone2", 4)});
  uint32_t roomy = image.AppendIndexBlock(4, {MakeIndexEntry("d0\\gone3", 4)});
  uint32_t tail = image.AppendIndexBlock(3, {});
  image.LinkIndexBlock(VFS::kIndexStart, full);
  image.LinkIndexBlock(full, roomy);
  image.LinkIndexBlock(roomy, tail);
  return image;
}

// Names stored in Roomy.
std::vector<std::string> RoomyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i)
    names.push_back("d" + std::to_string(i % 3) + "\\f" + std::to_string(i));
  return names;
}

// Puts a free slot of `capacity` data bytes at `at` at the head of the free-slot list.
void PushFreeSlot(PackageImage* image, uint32_t at, uint32_t capacity) {
  SpaceBlock node{};
  node.flag = 1;
  node.capacity = capacity;
  PackageHeader header = image->header();
  node.nextFree = header.freeSpaceHead;
  if (node.nextFree != 0) {
    SpaceBlock head = image->Get<SpaceBlock>(node.nextFree);
    head.prevFree = at;
    image->PutRecord(node.nextFree, head);
  }
  header.freeSpaceHead = at;
  image->SetHeader(header);
  image->PutRecord(at, node);
}

struct Shape {
  const char* what;
  std::function<PackageImage()> make;
  std::vector<std::string> names;  // stored in it
  // Store sources of zeros: data written over a record then leaves its links 0 rather than
  // pointing anywhere in 4 GiB.
  bool zeroData = false;
};

const Shape kShapes[] = {
    {"roomy",
     [] {
       Layout layout;
       return Roomy(&layout);
     },
     RoomyNames()},
    {"one full index block, no free space",
     [] {
       return PackageBuilder().IndexCapacity(2).File("a\\x", "xx").File("a\\y", "yyy").Build();
     },
     {"a\\x", "a\\y"}},
    {"a name held by two directory nodes",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       const uint32_t parent = layout.dirs.at("e\\");
       DirNode e = image.Get<DirNode>(parent);
       DirNode twin{};
       twin.parent = parent;
       twin.nextSibling = e.firstChild;
       VFS::SetFieldText(twin.name, "d1\\");
       const uint32_t at = image.Append(&twin, sizeof(twin));
       DirNode sibling = image.Get<DirNode>(e.firstChild);
       sibling.prevSibling = at;
       image.PutRecord(e.firstChild, sibling);
       e.firstChild = at;
       image.PutRecord(parent, e);
       return image;
     },
     RoomyNames()},
    {"a spare directory node that is also in the tree",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       PackageHeader header = image.header();
       header.freeDirHead = layout.dirs.at("e\\deep\\");
       image.SetHeader(header);
       return image;
     },
     RoomyNames()},
    {"a free slot whose data area covers a directory node",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       PushFreeSlot(&image, layout.dirs.at("d2\\") - VFS::kSlotOverhead - 20, 6000);
       return image;
     },
     RoomyNames(), true},
    {"a free slot whose data area holds an index block head",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       const uint32_t at = image.size();
       const std::vector<uint8_t> stale(VFS::kSlotOverhead + 600, 0xEE);
       image.Put(at, stale.data(), stale.size());
       PushFreeSlot(&image, at, 600);
       IndexBlock head{};
       head.capacity = 3;
       const uint32_t block = at + VFS::kSlotOverhead + 20;
       image.PutRecord(block, head);
       uint32_t last = VFS::kIndexStart;
       while (image.Get<IndexBlock>(last).next != 0) last = image.Get<IndexBlock>(last).next;
       image.LinkIndexBlock(last, block);
       return image;
     },
     RoomyNames(), true},
    // Index blocks that the chain visits out of file order: their extents are checked apart all
    // the same, once sorted.
    {"index blocks chained out of file order",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       const uint32_t later = image.AppendIndexBlock(2, {MakeIndexEntry("d0\\gone4", 4)});
       IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
       image.LinkIndexBlock(later, head.next);
       image.LinkIndexBlock(VFS::kIndexStart, later);
       return image;
     },
     RoomyNames()},
    {"a chain out of file order whose last head lies over a block's next place",
     [] {
       Layout layout;
       PackageImage image = Roomy(&layout);
       const uint32_t block = image.AppendIndexBlock(8, {MakeIndexEntry("d0\\gone4", 4)});
       const uint32_t later = image.AppendIndexBlock(2, {});
       uint32_t last = VFS::kIndexStart;
       while (image.Get<IndexBlock>(last).next != 0) last = image.Get<IndexBlock>(last).next;
       image.LinkIndexBlock(last, later);
       image.LinkIndexBlock(later, block);
       // Zeros there, inside the block: a head of no capacity that ends the chain.
       image.LinkIndexBlock(block, block + 76 + 24 + 4);
       return image;
     },
     RoomyNames()},
};

class WriteCacheTest : public VfsTest {};

// One random run per shape and seed; each is a test of its own, so that they run in parallel.
class WriteCacheRunTest : public VfsTest,
                          public ::testing::WithParamInterface<std::tuple<size_t, unsigned>> {};

TEST_P(WriteCacheRunTest, KeptAndFreshStateWriteTheSameBytesAfterEveryStep) {
  const std::vector<std::string> dirs = {"d0\\", "d1\\",   "d2\\",    "e\\",         "e\\deep\\",
                                         "n\\",  "n\\m\\", "d1\\k\\", "e\\deep\\z\\"};
  const Shape& shape = kShapes[std::get<0>(GetParam())];
  const unsigned seed = std::get<1>(GetParam());
  const PackageImage image = shape.make();
  auto kept = OpenForWriting(image, "kept.pak");
  auto fresh = OpenForWriting(image, "fresh.pak");
  ASSERT_TRUE(kept && fresh);
  fresh->SetStraightforwardWrites(true);
  std::mt19937 rng(seed);
  std::vector<std::string> stored = shape.names;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned op = rng() % 10;
    int keptResult, freshResult;
    std::string what;
    if (op < 3 && !stored.empty()) {
      size_t pick = rng() % stored.size();
      what = "delete " + stored[pick];
      keptResult = PackageEditor(*kept).RemoveFile(stored[pick].c_str());
      freshResult = PackageEditor(*fresh).RemoveFile(stored[pick].c_str());
      stored.erase(stored.begin() + pick);
    } else {
      std::string name;
      if (op < 6 && !stored.empty()) {
        name = stored[rng() % stored.size()];  // a replacement
      } else {
        name = dirs[rng() % dirs.size()] + "g" + std::to_string(step);
        stored.push_back(name);
      }
      // Sizes around the free slots' capacities, so that slots are reused whole, split, or
      // passed over.
      const size_t sizes[] = {0, 50, 700, 900, 1500, 2500, 4000, 5200, 9000};
      const size_t size = sizes[rng() % 9];
      WriteLocalFile("source", shape.zeroData ? std::string(size, '\0') : Data(size, step));
      what = "store " + name;
      keptResult = PackageEditor(*kept).StoreFile(name.c_str(), "source");
      freshResult = PackageEditor(*fresh).StoreFile(name.c_str(), "source");
    }
    ASSERT_EQ(keptResult, freshResult) << what;
    ASSERT_LT(kept->FileSize(), 1u << 20) << what;
    ASSERT_TRUE(
        SameBytes(PackageImage::ReadFrom("kept.pak"), PackageImage::ReadFrom("fresh.pak")))
        << what;
  }
}

std::string RunName(const ::testing::TestParamInfo<std::tuple<size_t, unsigned>>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = kShapes[std::get<0>(info.param)].what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name + "Seed" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ShapesAndSeeds, WriteCacheRunTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kShapes)),
                                            ::testing::Values(1u, 2u, 3u, 4u)),
                         RunName);

// A package of `dirs` directories below "top\" holding `files` files, whose index is a chain of
// blocks of 8 places with the last one full.
PackageImage Spread(int dirs, int files) {
  PackageBuilder builder;
  for (int i = 0; i < files; ++i) {
    builder.File("top\\d" + std::to_string(i % dirs) + "\\f" + std::to_string(i), "data");
  }
  PackageImage image = builder.Build();
  IndexBlock first = image.Get<IndexBlock>(VFS::kIndexStart);
  std::vector<IndexEntry> all(first.count);
  for (uint32_t i = 0; i < first.count; ++i) {
    all[i] = image.Get<IndexEntry>(VFS::kIndexStart + sizeof(IndexBlock) + i * sizeof(IndexEntry));
  }
  first.capacity = 8;
  first.count = 8;
  image.PutRecord(VFS::kIndexStart, first);
  uint32_t last = VFS::kIndexStart;
  for (size_t at = 8; at < all.size(); at += 8) {
    std::vector<IndexEntry> part(all.begin() + at, all.begin() + std::min(all.size(), at + 8));
    uint32_t block = image.AppendIndexBlock(8, part);
    image.LinkIndexBlock(last, block);
    last = block;
  }
  return image;
}

TEST_F(WriteCacheTest, AnAddReadsNoMoreInALargePackageThanInASmallOne) {
  // Reads made by the platform layer for the second and later adds of new names: into existing
  // directories, and into new ones one and two levels deep. The first add reads the tree and the
  // chain once.
  auto readsPerAdd = [](const PackageImage& image) {
    auto package = OpenForWriting(image, "p.pak");
    EXPECT_NE(package, nullptr);
    WriteLocalFile("source", Data(300, 1));
    EXPECT_EQ(PackageEditor(*package).StoreFile("top\\d0\\warm", "source"), 0);
    std::vector<int> reads;
    for (const char* name :
         {"top\\d1\\new", "top\\d2\\new", "top\\fresh\\new", "top\\n\\m\\new", "top\\d1\\new2"}) {
      FailNth count(IoOp::kRead, 1 << 30);
      EXPECT_EQ(PackageEditor(*package).StoreFile(name, "source"), 0) << name;
      reads.push_back(count.seen());
    }
    return reads;
  };
  // Five directories: with three, the node that a new directory is linked beside was one that an
  // earlier add had read, and a node that an add read or wrote is not read again while the
  // package stays locked (read_cache.h), so the small package would read one node fewer.
  const std::vector<int> small = readsPerAdd(Spread(5, 40));
  const std::vector<int> large = readsPerAdd(Spread(300, 2400));
  EXPECT_EQ(small, large);
}

TEST_F(WriteCacheTest, ADeleteOrReplacementReadsNoMoreInALargePackageThanInASmallOne) {
  // Reads made by the platform layer for deletes and replacements after the first delete, which
  // reads the tree and the chain once. Each directory holds eight files in both packages, whose
  // index chains are blocks of 8 places: 5 of them and 300.
  auto readsPerChange = [](int dirs, int files) {
    auto package = OpenForWriting(Spread(dirs, files), "p.pak");
    EXPECT_NE(package, nullptr);
    WriteLocalFile("source", Data(300, 1));
    auto name = [dirs](int i) {
      return "top\\d" + std::to_string(i % dirs) + "\\f" + std::to_string(i);
    };
    EXPECT_EQ(PackageEditor(*package).RemoveFile(name(0).c_str()), 0);
    std::vector<int> reads;
    for (int i : {1, 7, 20, 33}) {
      FailNth count(IoOp::kRead, 1 << 30);
      EXPECT_EQ(PackageEditor(*package).RemoveFile(name(i).c_str()), 0) << name(i);
      reads.push_back(count.seen());
    }
    for (int i : {2, 13, 38}) {
      FailNth count(IoOp::kRead, 1 << 30);
      EXPECT_EQ(PackageEditor(*package).StoreFile(name(i).c_str(), "source"), 0) << name(i);
      reads.push_back(count.seen());
    }
    return reads;
  };
  // The small package's directories hold records that earlier steps read, which the read cache
  // serves (read_cache.h): the large one may read a few of them more, but nothing that grows
  // with its chain of 300 blocks.
  const std::vector<int> small = readsPerChange(5, 40);
  const std::vector<int> large = readsPerChange(300, 2400);
  ASSERT_EQ(small.size(), large.size());
  for (size_t i = 0; i < small.size(); ++i) EXPECT_LE(large[i], small[i] + 8) << i;
}

TEST_F(WriteCacheTest, AnAddReadsAgainOnlyWhatNoLockKeepsOtherProcessesFrom) {
  // A third add into a directory: under the package's own lock, or under a caller's that it
  // was told of, the records the adds before read or wrote are not read again (only the source
  // is); without a lock they are, since another process may have changed them in between.
  using VFS::LockMode;
  const struct {
    const char* what;
    LockMode mode;
    bool heldByCaller;
    bool readsAgain;
  } cases[] = {
      {"own shared lock", LockMode::kShared, false, false},
      {"caller's lock", LockMode::kNone, true, false},
      {"no lock", LockMode::kNone, false, true},
  };
  WriteLocalFile("source", Data(300, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VFS::SetOpenLock(c.mode, 0, nullptr, c.heldByCaller);
    auto package = OpenForWriting(Spread(5, 40), "p.pak");
    ASSERT_NE(package, nullptr);
    // The first add reads the tree and the chain and appends an index block (whose head the
    // second add reads, as it was written past the package's stream).
    ASSERT_EQ(PackageEditor(*package).StoreFile("top\\d1\\a", "source"), 0);
    ASSERT_EQ(PackageEditor(*package).StoreFile("top\\d1\\b", "source"), 0);
    FailNth count(IoOp::kRead, 1 << 30);
    ASSERT_EQ(PackageEditor(*package).StoreFile("top\\d1\\c", "source"), 0);
    if (c.readsAgain) {
      EXPECT_GT(count.seen(), 1);
    } else {
      EXPECT_EQ(count.seen(), 1);
    }
  }
  VFS::SetOpenLock(LockMode::kShared, 0, nullptr);
}

}  // namespace
}  // namespace vfs_test

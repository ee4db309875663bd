// package_open_test.cc - opening a package (header checks, index chain load, hostile chains) and
// the two lookups, Exists and FindRecord.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "format/entry_key.h"
#include "package/package.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::Package;

class PackageOpenTest : public VfsTest {
 protected:
  // Opens the package file at `local` the way the registry does; null when it is refused.
  static std::unique_ptr<Package> Open(const std::string& local) {
    auto package = std::make_unique<Package>();
    if (!package->OpenPackage("key", local)) return nullptr;
    return package;
  }
  static std::unique_ptr<Package> Open(const PackageImage& image) {
    image.WriteTo("p.pak");
    return Open("p.pak");
  }
};

TEST_F(PackageOpenTest, RefusesBadHeaders) {
  PackageImage good = PackageBuilder().File("a\\x", "x").Build();
  const struct {
    const char* what;
    uint32_t version;
    uint32_t size;  // bytes of the file kept
  } cases[] = {
      {"version 0", 0, good.size()},
      {"version 2", 2, good.size()},
      {"one byte short of the header", 1, 239},
      {"empty file", 1, 0},
  };
  for (const auto& c : cases) {
    PackageImage image = good;
    PackageHeader header = image.header();
    header.version = c.version;
    image.SetHeader(header);
    image.Truncate(c.size);
    EXPECT_EQ(Open(image), nullptr) << c.what;
  }
  EXPECT_EQ(Open("missing.pak"), nullptr);
}

TEST_F(PackageOpenTest, FileEndingAfterTheHeaderOpensWithAnEmptyIndex) {
  PackageImage image = PackageBuilder().File("a\\x", "x").Build();
  image.Truncate(VFS::kHeaderSize);
  auto package = Open(image);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->index().size(), 0u);
  EXPECT_FALSE(package->Exists("a\\x"));
  EXPECT_NE(package->stream(), nullptr);
}

TEST_F(PackageOpenTest, LooksUpEverySpellingOfAStoredPath) {
  // The root prefix is stored in upper case; it matches in any case and is kept in lower case.
  Layout layout;
  PackageImage image =
      PackageBuilder("Data\\Pack\\").File("docs\\readme.txt", "hello").Build(&layout);
  // A hand-made entry under the all-zero key must not make the empty relative name findable.
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  IndexEntry zero{};
  zero.recordOffset = layout.files.at("docs\\readme.txt");
  image.PutRecord(VFS::kIndexStart + sizeof(IndexBlock) + head.count * sizeof(IndexEntry), zero);
  ++head.count;
  image.PutRecord(VFS::kIndexStart, head);
  auto package = Open(image);
  ASSERT_NE(package, nullptr);
  EXPECT_STREQ(package->header().rootPrefix, "data\\pack\\");
  EXPECT_EQ(package->rootPrefix(), "data\\pack\\");

  const uint32_t record = layout.files.at("docs\\readme.txt");
  for (const char* found : {"docs\\readme.txt", "DOCS/README.TXT", "data/pack/docs/readme.txt",
                            "C:\\Game\\DATA\\PACK\\Docs\\Readme.txt",
                            "data//pack//docs//readme.txt", "xdata\\pack\\docs\\readme.txt"}) {
    EXPECT_TRUE(package->Exists(found)) << found;
    EXPECT_EQ(package->FindRecord(found), record) << found;
  }
  for (const char* absent : {"", "data\\pack\\", "Game/Data/Pack/", "docs\\readme",
                             "docs\\\\\\readme.txt", "data\\pack", "pack\\docs\\readme.txt\\"}) {
    EXPECT_FALSE(package->Exists(absent)) << absent;
    EXPECT_EQ(package->FindRecord(absent), 0u) << absent;
  }
  EXPECT_FALSE(package->Exists(nullptr));
  EXPECT_EQ(package->FindRecord(nullptr), 0u);
  // Spellings that differ in case, separators or the prefix share one key.
  EXPECT_EQ(package->KeyOf("Data\\Pack\\DOCS\\readme.txt"), VFS::MakeEntryKey("docs\\readme.txt"));
  EXPECT_EQ(package->KeyOf("docs/readme.txt"), VFS::MakeEntryKey("docs\\readme.txt"));
}

TEST_F(PackageOpenTest, LookupsInAnyOrderAndOfAnyLengthGiveTheirOwnAnswer) {
  // Each lookup answers for its own path alone, whatever came before it: the same path again, a
  // path that begins with the last one, one that the last one begins with, and paths too long to
  // be normalized on the stack, with the prefix before, across and after that limit.
  Layout layout;
  PackageImage image = PackageBuilder("Data\\").File("a\\x", "1").File("a\\xy", "2").Build(&layout);
  auto package = Open(image);
  ASSERT_NE(package, nullptr);
  const uint32_t x = layout.files.at("a\\x");
  const uint32_t xy = layout.files.at("a\\xy");
  const std::string far(300, 'q');
  struct Step {
    std::string path;
    uint32_t want;
  };
  const Step steps[] = {
      {"a/x", x},
      {"a/x", x},
      {"a/xy", xy},
      {"a/x", x},
      {"a/xyz", 0},
      {"a/xy", xy},
      {"A\\X", x},
      {far + "/data/a/x", x},
      {far + "/data/a/x", x},
      {"a/x", x},
      {far + "/data/a/xy", xy},
      {std::string(250, 'q') + "//data//a/x", x},   // the prefix across the stack's limit
      {std::string(251, 'q') + "/\\/data/a/x", x},  // a run of 3 across the limit
      {"data/" + far, 0},
      {far + "/data/", 0},
      {std::string(254, 'q') + "/data/a/x", x},
      {"data/a/x", x},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(package->FindRecord(step.path.c_str()), step.want) << step.path;
    EXPECT_EQ(package->Exists(step.path.c_str()), step.want != 0) << step.path;
  }
}

TEST_F(PackageOpenTest, LoadsTheWholeChainAndLaterEntriesWin) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .IndexCapacity(4)
                           .File("a\\one", "1")
                           .File("a\\two", "22")
                           .File("a\\three", "333")
                           .Build(&layout);
  const uint32_t one = layout.files.at("a\\one");
  const uint32_t two = layout.files.at("a\\two");
  const uint32_t three = layout.files.at("a\\three");
  // Block 240 holds one, two, three; the next block maps "a\one" again, first to `two` and then,
  // later in the same block, to `three`. Places beyond its count hold a stale entry.
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  head.count = 3;
  image.PutRecord(VFS::kIndexStart, head);
  uint32_t second =
      image.AppendIndexBlock(4, {MakeIndexEntry("a\\one", two), MakeIndexEntry("a\\one", three)});
  image.PutRecord(second + sizeof(IndexBlock) + 2 * sizeof(IndexEntry),
                  MakeIndexEntry("a\\stale", one));
  uint32_t third = image.AppendIndexBlock(2, {});  // an empty block at the end of the chain
  image.LinkIndexBlock(VFS::kIndexStart, second);
  image.LinkIndexBlock(second, third);
  // The chain starts at 240 whatever indexHead says.
  PackageHeader header = image.header();
  header.indexHead = third;
  image.SetHeader(header);

  auto package = Open(image);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->index().size(), 3u);
  EXPECT_EQ(package->FindRecord("a\\one"), three);
  EXPECT_EQ(package->FindRecord("a\\two"), two);
  EXPECT_EQ(package->FindRecord("a\\three"), three);
  EXPECT_FALSE(package->Exists("a\\stale"));
}

// An index of 300,000 entries is entered by a second thread while the chain is read: the table
// must come out as entering the places in chain order does (a key met again keeps its later
// offset, across blocks read far apart; the all-zero key keeps the offset of its last copy).
TEST_F(PackageOpenTest, ALargeIndexLoadsAsEnteringItsPlacesInOrderDoes) {
  constexpr uint32_t kFiles = 300000;
  constexpr uint32_t kPerBlock = 12000;
  PackageImage image = HeaderOnlyImage(kFiles);
  IndexEntry zero{};
  uint32_t last = 0;
  for (uint32_t first = 0; first < kFiles; first += kPerBlock) {
    std::vector<IndexEntry> places;
    for (uint32_t i = first; i < first + kPerBlock; ++i)
      places.push_back(MakeIndexEntry("d\\f" + std::to_string(i), 1000 + i));
    if (first == kPerBlock) {
      zero.recordOffset = 11;  // an early copy of the all-zero key
      places.push_back(zero);
    }
    if (first + kPerBlock >= kFiles) {
      places.push_back(MakeIndexEntry("d\\f0", 7));  // met again last
      zero.recordOffset = 22;
      places.push_back(zero);
      places.push_back(MakeIndexEntry("d\\f5", 9));
    }
    const uint32_t block = image.AppendIndexBlock(static_cast<uint32_t>(places.size()), places);
    if (last != 0) image.LinkIndexBlock(last, block);
    last = block;
  }

  auto package = Open(image);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->index().size(), kFiles + 1);
  EXPECT_EQ(package->FindRecord("d\\f0"), 7u);
  EXPECT_EQ(package->FindRecord("d\\f5"), 9u);
  for (uint32_t i : {1u, 4095u, 4096u, 65535u, 65536u, kFiles - 1})
    EXPECT_EQ(package->FindRecord(("d\\f" + std::to_string(i)).c_str()), 1000 + i) << i;
  EXPECT_FALSE(package->Exists("d\\f300000"));
  uint32_t zeroAt = 0;
  EXPECT_TRUE(package->index().Find(VFS::EntryKey{}, &zeroAt));
  EXPECT_EQ(zeroAt, 22u);
}

TEST_F(PackageOpenTest, HostileChainsEndTheLoad) {
  const std::vector<IndexEntry> entries = {MakeIndexEntry("a\\x", 1000),
                                           MakeIndexEntry("a\\y", 2000)};
  auto base = [&]() {
    PackageImage image;
    PackageHeader header{};
    header.version = 1;
    header.indexHead = VFS::kIndexStart;
    image.SetHeader(header);
    image.AppendIndexBlock(2, entries);
    return image;
  };
  struct Case {
    const char* what;
    void (*bend)(PackageImage&);
    size_t wantEntries;
  };
  const Case cases[] = {
      {"block linked to itself",
       [](PackageImage& image) { image.LinkIndexBlock(VFS::kIndexStart, VFS::kIndexStart); }, 2},
      {"two blocks in a loop",
       [](PackageImage& image) {
         uint32_t b = image.AppendIndexBlock(1, {MakeIndexEntry("a\\z", 3000)}, VFS::kIndexStart);
         image.LinkIndexBlock(VFS::kIndexStart, b);
       },
       3},
      {"next beyond the end of the file",
       [](PackageImage& image) { image.LinkIndexBlock(VFS::kIndexStart, 0x7FFFFFF0); }, 2},
      {"next to a head cut short by the file's end",
       [](PackageImage& image) {
         image.LinkIndexBlock(VFS::kIndexStart, image.size());
         IndexBlock head{};
         head.count = 1;
         image.Append(&head, sizeof(head) - 1);
       },
       2},
      {"count far beyond the file",
       [](PackageImage& image) {
         IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
         head.count = 0xFFFFFFFF;
         image.PutRecord(VFS::kIndexStart, head);
       },
       2},
      {"file cut inside the second place",
       [](PackageImage& image) { image.Truncate(image.size() - 5); }, 1},
      {"count above capacity reads on into the next bytes",
       [](PackageImage& image) {
         IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
         head.count = 3;
         image.PutRecord(VFS::kIndexStart, head);
         IndexEntry extra = MakeIndexEntry("a\\w", 4000);
         image.Append(&extra, sizeof(extra));
       },
       3},
  };
  for (const Case& c : cases) {
    PackageImage image = base();
    c.bend(image);
    auto package = Open(image);
    ASSERT_NE(package, nullptr) << c.what;
    EXPECT_EQ(package->index().size(), c.wantEntries) << c.what;
    EXPECT_EQ(package->FindRecord("a\\x"), 1000u) << c.what;
  }
}

TEST_F(PackageOpenTest, TheLoadLeavesTheStreamWhereItsLastReadEnded) {
  // However the chain is read, the stream is left as reading each head, then its places, through
  // the stream leaves it: after the last bytes read, at the end of the file when a read ran into it.
  struct Case {
    const char* what;
    // Bends a chain of two blocks (240 with two entries, then `second` with one); returns where
    // the stream must stand.
    uint32_t (*bend)(PackageImage& image, uint32_t second);
    bool atEnd;
  };
  const uint32_t kHead = sizeof(IndexBlock);
  const Case cases[] = {
      {"sound chain: after the last block's places",
       [](PackageImage&, uint32_t second) { return second + kHead + 24; }, false},
      {"last block empty: after its head",
       [](PackageImage& image, uint32_t second) {
         IndexBlock head = image.Get<IndexBlock>(second);
         head.count = 0;
         image.PutRecord(second, head);
         return second + kHead;
       },
       false},
      {"last link past the file's end: there, at the end",
       [](PackageImage& image, uint32_t second) {
         const uint32_t beyond = image.size() + 1000;
         image.LinkIndexBlock(second, beyond);
         return beyond;
       },
       true},
      {"file cut inside the last block's entry: after its head, whose places are not read",
       [](PackageImage& image, uint32_t second) {
         image.Truncate(second + kHead + 20);
         return second + kHead;
       },
       false},
      {"file cut inside the last head: at the end",
       [](PackageImage& image, uint32_t second) {
         image.Truncate(second + 40);
         return second + 40;
       },
       true},
  };
  for (const Case& c : cases) {
    PackageImage image;
    PackageHeader header{};
    header.version = 1;
    header.indexHead = VFS::kIndexStart;
    image.SetHeader(header);
    image.AppendIndexBlock(2, {MakeIndexEntry("a\\x", 1000), MakeIndexEntry("a\\y", 2000)});
    const uint32_t second = image.AppendIndexBlock(2, {MakeIndexEntry("a\\z", 3000)});
    image.LinkIndexBlock(VFS::kIndexStart, second);
    const uint32_t want = c.bend(image, second);
    auto package = Open(image);
    ASSERT_NE(package, nullptr) << c.what;
    EXPECT_EQ(package->FindRecord("a\\x"), 1000u) << c.what;
    EXPECT_EQ(package->file()->Tell64(), int64_t{want}) << c.what;
    EXPECT_EQ(package->file()->AtEnd(), c.atEnd) << c.what;
  }
}

TEST_F(PackageOpenTest, OverlappingBlocksWithLyingCountsCostNoMoreThanTheFileHolds) {
  // A block head every 76 bytes, each claiming every place up to the end of the file and linking to
  // the next: read naively, each block reads the rest of the file again.
  PackageImage image;
  PackageHeader header{};
  header.version = 1;
  header.indexHead = VFS::kIndexStart;
  image.SetHeader(header);
  const uint32_t size = 128 * 1024;
  for (uint32_t at = VFS::kIndexStart; at + sizeof(IndexBlock) <= size; at += sizeof(IndexBlock)) {
    IndexBlock head{};
    head.capacity = head.count = 0xFFFFFFFF;
    head.next = at + sizeof(IndexBlock) + sizeof(IndexBlock) <= size ? at + sizeof(IndexBlock) : 0;
    image.PutRecord(at, head);
  }
  image.WriteTo("p.pak");
  uint64_t reads = 0;
  vfs_test::TestEnv().SetFaultHook([&](vfs_test::IoOp op) {
    if (op == vfs_test::IoOp::kRead) ++reads;
    return false;
  });
  auto package = Open("p.pak");
  vfs_test::TestEnv().SetFaultHook(nullptr);
  ASSERT_NE(package, nullptr);
  // One read per head and a bounded number of place reads in all, not one per head and chunk.
  EXPECT_LT(reads, 2 * size / sizeof(IndexBlock) + 64);
}

TEST_F(PackageOpenTest, SparseFileCostsMemoryForTheEntriesReadNotForItsSize) {
  // A package of a few kilobytes on disk whose file claims 512 MiB, with a first block that claims
  // every place up to the end: the places past the written bytes read as zeros.
  ClaimingIndexImage(0).WriteTo("p.pak");
  ASSERT_EQ(::truncate("p.pak", off_t{512} << 20), 0);

  auto package = Open("p.pak");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->FindRecord("a\\x"), 1000u);
  EXPECT_EQ(package->FindRecord("a\\y"), 2000u);
  // Two keys and the all-zero key of the places that read as zeros: the table holds room for a
  // few entries, not for every place the file's size could hold.
  EXPECT_EQ(package->index().size(), 3u);
  EXPECT_LE(package->index().MemoryBytes(), size_t{64} << 10);
}

}  // namespace
}  // namespace vfs_test

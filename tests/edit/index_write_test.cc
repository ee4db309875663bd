// index_write_test.cc - the on-disk index chain at byte level: adding into a block with room,
// growing by a 1612-byte block at the end, walking from 240 whatever indexHead says, removing from
// the start, middle and end of a block (the last live entry moves), chains that loop, and loading
// whatever count of files the header gives.
#include <memory>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "format/entry_key.h"
#include "package/package.h"
#include "support/image_assert.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "support/writable_package.h"

namespace vfs_test {
namespace {

using VFS::kIndexStart;

FileRecord RecordNamed(const std::string& name) {
  FileRecord record{};
  VFS::SetFieldText(record.name, name);
  return record;
}

uint32_t Place(uint32_t block, uint32_t i) { return block + 76 + 24 * i; }

IndexBlock Head(uint32_t capacity, uint32_t count, uint32_t next) {
  IndexBlock head{};
  head.capacity = capacity;
  head.count = count;
  head.next = next;
  return head;
}

// Whether a fresh open of p.pak finds `name` at `offset`.
bool LoaderFinds(const std::string& name, uint32_t offset) {
  VFS::Package fresh;
  uint32_t at = 0;
  return fresh.OpenPackage("p.pak", "p.pak") && fresh.index().Find(VFS::MakeEntryKey(name), &at) &&
         at == offset;
}

class IndexWriteTest : public VfsTest {};

TEST_F(IndexWriteTest, AddFillsTheNextPlaceOfTheFirstBlockWithRoom) {
  PackageImage image =
      PackageBuilder().IndexCapacity(4).File("a\\1", "1").File("a\\2", "2").Build();
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\new"), 12345));
  PackageImage expected = image;
  expected.PutRecord(Place(kIndexStart, 2), MakeIndexEntry("a\\new", 12345));
  expected.PutRecord(kIndexStart, Head(4, 3, 0));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected));
  EXPECT_TRUE(LoaderFinds("a\\new", 12345));
}

TEST_F(IndexWriteTest, FullChainGrowsByA1612ByteBlockAtTheEnd) {
  // One full block, and two full blocks chained: the new block links from the chain's last.
  for (int blocks : {1, 2}) {
    PackageImage image = PackageBuilder().IndexCapacity(1).File("a\\1", "1").Build();
    uint32_t last = kIndexStart;
    if (blocks == 2) {
      last = image.AppendIndexBlock(1, {MakeIndexEntry("a\\other", 999)});
      image.LinkIndexBlock(kIndexStart, last);
    }
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\new"), 777));

    PackageImage expected = image;
    const uint32_t block = image.size();
    IndexBlock head = expected.Get<IndexBlock>(last);
    head.next = block;
    expected.PutRecord(last, head);
    expected.PutRecord(block, Head(64, 1, 0));
    std::vector<IndexEntry> places(64);
    places[0] = MakeIndexEntry("a\\new", 777);
    expected.Put(block + 76, places.data(), places.size() * sizeof(IndexEntry));
    EXPECT_EQ(expected.size(), block + 1612u);
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected)) << blocks;
    EXPECT_TRUE(LoaderFinds("a\\new", 777)) << blocks;

    // The next additions are written into the new block in place.
    ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\next"), 778));
    PackageImage after = PackageImage::ReadFrom("p.pak");
    EXPECT_EQ(after.size(), block + 1612u);
    EXPECT_EQ(after.Get<IndexBlock>(block).count, 2u);
    EXPECT_TRUE(LoaderFinds("a\\next", 778)) << blocks;
  }
}

TEST_F(IndexWriteTest, AdderWalksTheChainFrom240WhateverIndexHeadSays) {
  PackageImage base = PackageBuilder().IndexCapacity(2).File("a\\1", "1").Build();
  const uint32_t stray = base.AppendIndexBlock(8, {});  // not on the chain from 240
  for (uint32_t indexHead : {0u, stray}) {
    PackageImage image = base;
    PackageHeader header = image.header();
    header.indexHead = indexHead;
    image.SetHeader(header);
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\new"), 4321));
    PackageImage after = PackageImage::ReadFrom("p.pak");
    EXPECT_EQ(after.Get<IndexBlock>(kIndexStart).count, 2u) << indexHead;
    EXPECT_EQ(after.Get<IndexBlock>(stray).count, 0u) << indexHead;
    EXPECT_EQ(after.header().indexHead, indexHead);  // left as it was
    EXPECT_TRUE(LoaderFinds("a\\new", 4321)) << indexHead;
  }
}

TEST_F(IndexWriteTest, RemovalMovesTheBlocksLastLiveEntryIntoThePlace) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .IndexCapacity(4)
                           .File("a\\1", "1")
                           .File("a\\2", "2")
                           .File("a\\3", "3")
                           .File("a\\4", "4")
                           .Build(&layout);
  const struct {
    const char* removed;
    std::vector<const char*> placesAfter;  // places 0 to 2; place 3 keeps its old bytes
  } cases[] = {
      {"a\\1", {"a\\4", "a\\2", "a\\3"}},
      {"a\\2", {"a\\1", "a\\4", "a\\3"}},
      {"a\\4", {"a\\1", "a\\2", "a\\3"}},  // the last live entry moves onto itself
  };
  for (const auto& c : cases) {
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    ASSERT_TRUE(
        VFS::PackageEditor(*package).RemoveIndexEntry(kIndexStart, VFS::MakeEntryKey(c.removed)));
    PackageImage expected = image;
    for (uint32_t i = 0; i < 3; ++i) {
      const char* name = c.placesAfter[i];
      expected.PutRecord(Place(kIndexStart, i), MakeIndexEntry(name, layout.files.at(name)));
    }
    expected.PutRecord(kIndexStart, Head(4, 3, 0));
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected)) << c.removed;
  }

  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  ASSERT_TRUE(
      VFS::PackageEditor(*package).RemoveIndexEntry(kIndexStart, VFS::MakeEntryKey("a\\absent")));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), image));
}

TEST_F(IndexWriteTest, RemovalTakesEveryLiveCopyOfTheKeyAlongTheChain) {
  PackageImage image = PackageBuilder().IndexCapacity(1).File("a\\1", "1").Build();
  const uint32_t second = image.AppendIndexBlock(
      4,
      {MakeIndexEntry("a\\1", 600), MakeIndexEntry("a\\only", 500), MakeIndexEntry("a\\1", 650)});
  image.LinkIndexBlock(kIndexStart, second);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);

  // "a\1" lives in both blocks, twice in the second: every copy goes (one left behind would make
  // the loader find the deleted file again), and the other key stays.
  ASSERT_TRUE(
      VFS::PackageEditor(*package).RemoveIndexEntry(kIndexStart, VFS::MakeEntryKey("a\\1")));
  PackageImage after = PackageImage::ReadFrom("p.pak");
  EXPECT_EQ(after.Get<IndexBlock>(kIndexStart).count, 0u);
  EXPECT_EQ(after.Get<IndexBlock>(second).count, 1u);
  IndexEntry kept = after.Get<IndexEntry>(Place(second, 0));
  EXPECT_EQ(kept.recordOffset, 500u);
  VFS::Package fresh;
  ASSERT_TRUE(fresh.OpenPackage("p.pak", "p.pak"));
  EXPECT_FALSE(fresh.index().Contains(VFS::MakeEntryKey("a\\1")));
  EXPECT_TRUE(LoaderFinds("a\\only", 500));

  // The block emptied stays in the chain and takes the next addition in place 0.
  ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\new"), 700));
  after = PackageImage::ReadFrom("p.pak");
  EXPECT_EQ(after.Get<IndexBlock>(kIndexStart).count, 1u);
  IndexEntry place0 = after.Get<IndexEntry>(Place(kIndexStart, 0));
  EXPECT_EQ(place0.recordOffset, 700u);
  EXPECT_EQ(after.size(), image.size());
}

TEST_F(IndexWriteTest, ChainThatLoopsEndsBothWalks) {
  PackageImage image = PackageBuilder().IndexCapacity(1).File("a\\1", "1").Build();
  image.LinkIndexBlock(kIndexStart, kIndexStart);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  ASSERT_TRUE(
      VFS::PackageEditor(*package).RemoveIndexEntry(kIndexStart, VFS::MakeEntryKey("a\\absent")));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), image));
  // Full: the new block is linked from the last block visited, which ends the loop.
  ASSERT_TRUE(VFS::PackageEditor(*package).AddIndexEntry(RecordNamed("a\\new"), 800));
  EXPECT_EQ(PackageImage::ReadFrom("p.pak").Get<IndexBlock>(kIndexStart).next, image.size());
  EXPECT_TRUE(LoaderFinds("a\\new", 800));
}

// The loader reserves its table from the header's count of files, which a package may get wrong
// or a crafted one may make huge: whatever it says, every entry is loaded with the offset a true
// count gives, and the table ends within 40 bytes per entry (grown past a low count, shrunk after
// one far too high, a huge one cut to what the file can hold).
TEST_F(IndexWriteTest, LoaderKeepsEveryEntryWhateverTheHeaderCountSays) {
  constexpr uint32_t kFiles = 300;
  PackageBuilder builder;
  builder.IndexCapacity(7);  // many blocks, so that growing meets a load part-way
  for (uint32_t i = 0; i < kFiles; ++i) builder.File("a\\" + std::to_string(i), "x");
  builder.Build().WriteTo("p.pak");
  VFS::Package truth;
  ASSERT_TRUE(truth.OpenPackage("p.pak", "p.pak"));
  ASSERT_EQ(truth.index().size(), kFiles);
  for (uint32_t count : {0u, 1u, kFiles - 1, kFiles, 4 * kFiles, 0xffffffffu}) {
    PackageImage image = builder.FileCount(count).Build();
    image.WriteTo("p.pak");
    VFS::Package package;
    ASSERT_TRUE(package.OpenPackage("p.pak", "p.pak")) << count;
    EXPECT_EQ(package.index().size(), kFiles) << count;
    EXPECT_LE(package.index().MemoryBytes(), 40u * kFiles) << count;
    truth.index().ForEach([&](const VFS::EntryKey& key, uint32_t want) {
      uint32_t at = 0;
      EXPECT_TRUE(package.index().Find(key, &at) && at == want) << count;
    });
  }
}

}  // namespace
}  // namespace vfs_test

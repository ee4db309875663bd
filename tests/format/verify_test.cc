// verify_test.cc - the package checker: sound packages pass, each broken rule is named with its
// record and offset, and damaged or random input never makes it crash, hang or grow unbounded.
#include "format/verify.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::Violation;

std::vector<Violation> Verify(const PackageImage& image) {
  return VFS::VerifyPackageImage(image.bytes().data(), image.bytes().size());
}

std::string List(const std::vector<Violation>& found) {
  std::string text;
  for (const Violation& v : found) text += "\n  " + VFS::DescribeViolation(v);
  return text;
}

bool Holds(const std::vector<Violation>& found, const std::string& what, uint64_t offset,
           const std::string& words) {
  for (const Violation& v : found) {
    if (v.what == what && v.offset == offset && v.rule.find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class VerifyTest : public VfsTest {};

TEST_F(VerifyTest, PackagesLaidOutByTheRulesPass) {
  PackageImage twoBlocks = PackageBuilder().IndexCapacity(1).File("a\\1", "1").Build();
  twoBlocks.LinkIndexBlock(240, twoBlocks.AppendIndexBlock(4, {}));
  const PackageImage images[] = {
      PackageBuilder().Build(),
      PackageBuilder().WithoutTree().Build(),
      PackageBuilder("Data\\")
          .File("a\\1", "one")
          .File("a\\b\\2", "two", 0, 50)
          .File("c\\3", "")
          .Dir("d\\e\\")
          .FreeSlot(10)
          .FreeSlot(2000)
          .FreeDirNode()
          .FreeDirNode()
          .Build(),
      twoBlocks,
  };
  for (const PackageImage& image : images) EXPECT_EQ(List(Verify(image)), "");
}

TEST_F(VerifyTest, EachBrokenRuleIsNamedWithItsRecordAndOffset) {
  Layout l;
  const PackageImage base = PackageBuilder()
                                .File("a\\1", "one")
                                .File("a\\2", "two")
                                .File("a\\b\\3", "three")
                                .Dir("c\\")
                                .FreeSlot(100)
                                .FreeSlot(200)
                                .FreeDirNode()
                                .FreeDirNode()
                                .Build(&l);
  ASSERT_EQ(List(Verify(base)), "");
  const uint32_t f1 = l.files.at("a\\1"), f2 = l.files.at("a\\2"), f3 = l.files.at("a\\b\\3");
  const uint32_t dirA = l.dirs.at("a\\"), dirB = l.dirs.at("a\\b\\"), dirC = l.dirs.at("c\\");
  const uint32_t s0 = l.freeSlots[0], s1 = l.freeSlots[1];
  const uint32_t place0 = 240 + 76;
  // Each case bends one link of `base`.
  using Bend = std::function<void(PackageImage&)>;
  auto field = [](uint32_t at, uint32_t fieldOffset, uint32_t value) {
    return [=](PackageImage& image) { image.Put(at + fieldOffset, &value, 4); };
  };
  const struct {
    const char* what;
    Bend bend;
    const char* record;
    uint32_t offset;
    const char* words;
  } cases[] = {
      {"version", field(0, 0, 2), "PackageHeader", 0, "version"},
      {"fileCount", field(0, 4, 7), "PackageHeader", 0, "fileCount is 7"},
      {"key", field(place0, 0, 0x12345678), "IndexEntry", place0, "MD5"},
      {"entry past the end", field(place0, 16, 1u << 30), "IndexEntry", place0, "inside the file"},
      {"two entries, one record", field(place0 + 24, 16, f1), "IndexEntry", place0 + 24,
       "same record"},
      {"count over capacity", field(240, 4, 65), "IndexBlock", 240, "count exceeds capacity"},
      {"index chain loops", field(240, 8, 240), "IndexBlock", 240, "comes back"},
      {"index block past the end", field(240, 8, 1u << 30), "IndexBlock", 1u << 30,
       "inside the file"},
      {"prevInDir", field(f1, 28, f3), "FileRecord", f1, "prevInDir"},
      {"dirNodeOffset", field(f1, 32, dirB), "FileRecord", f1, "dirNodeOffset"},
      {"name outside its directory",
       [&](PackageImage& image) {
         FileRecord r = image.Get<FileRecord>(f1);
         VFS::SetFieldText(r.name, "c\\1");
         image.PutRecord(f1, r);
         image.PutRecord(place0, MakeIndexEntry("c\\1", f1));
       },
       "FileRecord", f1, "does not lie in the directory"},
      {"not listed",  // "a\" now starts at a\1, passing over a\2
       [&](PackageImage& image) {
         field(dirA, 16, f1)(image);
         field(f1, 28, 0)(image);
       },
       "FileRecord", f2, "not in the file list"},
      {"listed, not live", field(240, 4, 2), "FileRecord", f3, "no live index entry"},
      {"file list loops", field(f1, 24, f2), "FileRecord", f2, "second time"},
      {"size over capacity", field(f1, 0, 4), "FileRecord", f1, "size exceeds"},
      {"slot past the end", field(f3 + 228, 4, 1u << 20), "FileRecord", f3, "past the end"},
      {"file cut short", [](PackageImage& image) { image.Truncate(image.size() - 1); }, "DirNode",
       l.freeDirs[1], "inside the file"},
      {"parent", field(dirB, 8, dirC), "DirNode", dirB, "parent is"},
      {"prevSibling", field(dirA, 0, dirB), "DirNode", dirA, "prevSibling is"},
      {"root's name", [&](PackageImage& image) { image.Put(l.rootDir + 36, "r", 2); }, "DirNode",
       l.rootDir, "root's name"},
      {"directory name", [&](PackageImage& image) { image.Put(dirC + 36, "cc", 2); }, "DirNode",
       dirC, "parent's name"},
      // "a\" is the root's first child, "c\" the sibling after it.
      {"same name twice", [&](PackageImage& image) { image.Put(dirC + 36, "a\\", 3); }, "DirNode",
       dirC, "same name"},
      {"tree loops", field(dirC, 4, dirA), "DirNode", dirA, "second time"},
      {"prevFree", field(s1, 12, 0), "SpaceBlock", s1, "prevFree"},
      {"free list loops", field(s1, 8, s0), "SpaceBlock", s0, "comes back"},
      {"free slot past the end", field(s1, 4, 1u << 20), "SpaceBlock", s1, "past the end"},
      {"slots overlap", field(s0, 4, 150), "SpaceBlock", s1, "overlaps the SpaceBlock"},
      {"spare node list loops", field(l.freeDirs[1], 164, l.freeDirs[0]), "DirNode", l.freeDirs[0],
       "comes back"},
      {"spare node in the tree", field(0, 28, dirC), "DirNode", dirC, "overlaps the DirNode"},
      {"file shorter than a header", [](PackageImage& image) { image.Truncate(239); },
       "PackageHeader", 0, "shorter"},
  };
  for (const auto& c : cases) {
    PackageImage image = base;
    c.bend(image);
    std::vector<Violation> found = Verify(image);
    EXPECT_TRUE(Holds(found, c.record, c.offset, c.words)) << c.what << List(found);
  }
}

// Checks `bytes` from a buffer of exactly their size, so that the sanitizers see any read past the
// end, and checks the list itself: bounded, every entry naming a record kind, a 32-bit offset and a
// rule. The same input always gives the same list.
std::vector<Violation> VerifyWithinBounds(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  std::vector<Violation> found = VFS::VerifyPackageImage(exact.get(), bytes.size());
  EXPECT_LE(found.size(), VFS::kMaxViolations + 1);
  static const std::set<std::string> kRecords = {"PackageHeader", "IndexBlock", "IndexEntry",
                                                 "FileRecord",    "SpaceBlock", "DirNode"};
  for (const Violation& v : found) {
    EXPECT_EQ(kRecords.count(v.what), 1u) << VFS::DescribeViolation(v);
    EXPECT_LE(v.offset, UINT32_MAX) << VFS::DescribeViolation(v);
    EXPECT_FALSE(v.rule.empty());
  }
  std::vector<Violation> again = VFS::VerifyPackageImage(exact.get(), bytes.size());
  EXPECT_EQ(List(again), List(found));
  return found;
}

TEST_F(VerifyTest, DamagedAndRandomInputIsCheckedWithinBounds) {
  const PackageImage base = PackageBuilder()
                                .File("a\\1", "one")
                                .File("a\\b\\2", "two")
                                .FreeSlot(100)
                                .FreeDirNode()
                                .Build();
  ASSERT_EQ(List(VerifyWithinBounds(base.bytes())), "");
  std::mt19937 random(20240);
  std::uniform_int_distribution<uint32_t> any;
  int damaged = 0, reported = 0;
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PackageImage image = base;
    // Overwrite a few aligned words with small offsets, offsets near the end, or anything.
    for (int i = 0; i < 4; ++i) {
      uint32_t at = (any(random) % (image.size() / 4)) * 4;
      uint32_t value;
      switch (any(random) % 4) {
        case 0:
          value = any(random) % image.size();
          break;
        case 1:
          value = image.size() - any(random) % 400;
          break;
        case 2:
          value = 240;
          break;
        default:
          value = any(random);
          break;
      }
      image.Put(at, &value, 4);
    }
    const bool cut = round % 7 == 0;
    if (cut) image.Truncate(any(random) % image.size());
    std::vector<Violation> found = VerifyWithinBounds(image.bytes());
    // Every record of the base ends at or before its last byte: a cut always loses something.
    if (cut) {
      EXPECT_NE(found.size(), 0u) << "cut to " << image.size();
    }
    if (image.bytes() != base.bytes()) ++damaged;
    if (!found.empty()) ++reported;
    if (HasFailure()) return;
  }
  // Many overwritten words hold data, names or reserved bytes and break no rule, but about a third
  // of the images break one (641 of 2000 for this seed); a checker that stopped looking at some
  // kind of record would fall well below a quarter.
  EXPECT_GT(reported, damaged / 4) << reported << " of " << damaged << " damaged images reported";
  for (size_t size : {0u, 1u, 239u, 240u, 241u, 4096u}) {
    SCOPED_TRACE("0xFF bytes: " + std::to_string(size));
    EXPECT_NE(VerifyWithinBounds(std::vector<uint8_t>(size, 0xFF)).size(), 0u);
  }
}

TEST_F(VerifyTest, ListStopsAfterTheLimit) {
  // An index block of 2000 live entries that all name records outside the file.
  PackageImage image = PackageBuilder().WithoutTree().Build();
  std::vector<IndexEntry> entries(2000);
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = MakeIndexEntry("x", 1u << 31);
  PackageImage big;
  big.PutRecord(0, image.header());
  big.AppendIndexBlock(2000, entries);
  std::vector<Violation> found = Verify(big);
  ASSERT_EQ(found.size(), VFS::kMaxViolations + 1);
  EXPECT_EQ(found.back().rule, "further violations are not listed");
}

TEST_F(VerifyTest, ChecksAFileAndNamesOneThatCannotBeOpened) {
  PackageBuilder().File("a\\1", "1").WriteTo("p.pak");
  EXPECT_TRUE(VFS::VerifyPackage("p.pak").empty());
  std::vector<Violation> found = VFS::VerifyPackage("missing.pak");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(VFS::DescribeViolation(found[0]),
            "PackageHeader at 0: the file cannot be opened for reading");
}

TEST(VerifyLimitsTest, OverlappingIndexBlocksWithLyingCountsAreCheckedInBoundedTime) {
  // A block head every 76 bytes, each claiming every place up to the end: the checker reads no more
  // places than the file holds (naively, the rest of the file again for every head, which takes
  // minutes at this size).
  PackageImage image;
  PackageHeader header{};
  header.version = 1;
  header.indexHead = VFS::kIndexStart;
  image.SetHeader(header);
  const uint32_t size = 256 * 1024;
  for (uint32_t at = VFS::kIndexStart; at + 2 * sizeof(IndexBlock) <= size;
       at += sizeof(IndexBlock)) {
    IndexBlock head{};
    head.capacity = head.count = 0xFFFFFFFF;
    head.next = at + sizeof(IndexBlock);
    image.PutRecord(at, head);
  }
  image.Truncate(size);
  std::vector<VFS::Violation> found = VFS::VerifyPackageImage(image.bytes().data(), image.size());
  EXPECT_FALSE(found.empty());
  EXPECT_LE(found.size(), VFS::kMaxViolations + 1);
}

}  // namespace
}  // namespace vfs_test

// repair_test.cc - the checker tells the leftovers of an interrupted write from damage that looks
// like them, and the repair clears a package of leftovers while it writes nothing into a damaged
// one. Every crash point of the writing operations is repaired in
// tests/scenarios/crash_repair_test.cc.
#include "package/repair.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "format/verify.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using VFS::Leftover;

const char kPackage[] = "p.pak";

std::string List(const std::vector<VFS::Violation>& found) {
  std::string text;
  for (const VFS::Violation& v : found) {
    text += "\n  " + VFS::DescribeViolation(v) + (v.leftover == Leftover::kNone ? " (damage)" : "");
  }
  return text;
}

class RepairTest : public VfsTest {};

TEST_F(RepairTest, LeftoversAreToldFromDamageAndOnlyLeftoversAreRepaired) {
  Layout l;
  // "a\" lists a\2, a\1; the root's children are a\, c\; the places at 240 hold a\1, a\2, a\b\3.
  const PackageImage base = PackageBuilder()
                                .Dir("c\\")
                                .File("a\\1", "one")
                                .File("a\\2", "two")
                                .File("a\\b\\3", "three")
                                .FreeSlot(100)
                                .FreeSlot(200)
                                .FreeDirNode()
                                .Build(&l);
  const uint32_t f1 = l.files.at("a\\1"), f3 = l.files.at("a\\b\\3");
  const uint32_t dirA = l.dirs.at("a\\"), dirB = l.dirs.at("a\\b\\");
  const uint32_t place = 240 + 76;
  using Bend = std::function<void(PackageImage&)>;
  auto field = [](uint32_t at, uint32_t fieldOffset, uint32_t value) {
    return [=](PackageImage& image) { image.Put(at + fieldOffset, &value, 4); };
  };
  auto both = [](Bend a, Bend b) {
    return [=](PackageImage& image) {
      a(image);
      b(image);
    };
  };
  // A delete of a\2 as far as its moves: a\b\3's entry over a\2's place.
  const Bend moved = [&](PackageImage& image) {
    image.PutRecord(place + 24, image.Get<IndexEntry>(place + 48));
  };
  const Bend lowered = field(240, 4, 2);  // the count leaves the last place out
  // A directory "n\" appended and linked to the root's first child, but not yet from the root.
  const Bend newDirHalfLinked = [&](PackageImage& image) {
    DirNode node{};
    node.nextSibling = dirA;
    node.parent = l.rootDir;
    VFS::SetFieldText(node.name, "n\\");
    field(dirA, 0, image.Append(&node, sizeof(node)))(image);
  };
  const struct {
    const char* what;
    Bend bend;
    std::set<Leftover> leftovers;  // empty: damage
  } cases[] = {
      // What interrupted writes leave.
      {"an add before its count (finished)",
       lowered,
       {Leftover::kUnindexedRecord, Leftover::kFileCount}},
      {"an add before its entry (undone)",
       both(lowered, field(place + 48, 16, 0)),
       {Leftover::kUnindexedRecord, Leftover::kFileCount}},
      {"a delete after its entry moved",
       moved,
       {Leftover::kUnindexedRecord, Leftover::kRepeatedEntry, Leftover::kFileCount}},
      {"a delete after its entry went, and the next record's back link",
       both(both(moved, lowered), field(f1, 28, 0)),
       {Leftover::kUnindexedRecord, Leftover::kStaleBackLink, Leftover::kFileCount}},
      {"a taken or freed slot's neighbour",
       field(l.freeSlots[1], 12, 0),
       {Leftover::kStalePrevFree}},
      {"a new directory before its parent's link", newDirHalfLinked, {Leftover::kStalePrevSibling}},
      // Damage that looks like them.
      {"fileCount off by more than one", field(0, 4, 7), {}},
      {"an unindexed record whose slot reaches into a free slot",
       both(lowered, field(f3, 232, 60)),
       {}},
      {"a back link that skips a live record", field(f1, 28, 0), {}},
      {"a back link past an unindexed record into another list",
       both(both(moved, lowered), field(f1, 28, f3)),
       {}},
      {"a prevSibling that names a node of the tree", field(dirA, 0, dirB), {}},
      {"a repeated entry before the last place",
       [&](PackageImage& image) { image.PutRecord(place, image.Get<IndexEntry>(place + 24)); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackageImage image = base;
    c.bend(image);
    const std::vector<VFS::Violation> found =
        VFS::VerifyPackageImage(image.bytes().data(), image.bytes().size());
    ASSERT_FALSE(found.empty());
    std::set<Leftover> kinds;
    for (const VFS::Violation& v : found) kinds.insert(v.leftover);
    image.WriteTo(kPackage);
    const VFS::RepairReport report = VFS::RepairPackage(kPackage);
    if (c.leftovers.empty()) {
      EXPECT_TRUE(VFS::HasDamage(found)) << List(found);
      EXPECT_EQ(report.result, VFS::RepairReport::kDamaged);
      EXPECT_EQ(PackageImage::ReadFrom(kPackage).bytes(), image.bytes()) << "the repair wrote";
      continue;
    }
    EXPECT_EQ(kinds, c.leftovers) << List(found);
    EXPECT_EQ(report.result, VFS::RepairReport::kRepaired) << List(report.remaining);
    EXPECT_EQ(List(VFS::VerifyPackage(kPackage)), "");
    // Every file that a live entry leads to keeps its name, size and bytes.
    std::set<uint64_t> dropped;
    for (const VFS::Violation& v : found) {
      if (v.leftover == Leftover::kUnindexedRecord && v.repairValue == 0) dropped.insert(v.offset);
    }
    const PackageImage repaired = PackageImage::ReadFrom(kPackage);
    // The rest is stored: the checker finds nothing, so the count is the live entries'.
    EXPECT_EQ(repaired.header().fileCount, l.files.size() - dropped.size());
    for (const auto& [name, at] : l.files) {
      if (dropped.count(at) != 0) continue;
      const FileRecord record = repaired.Get<FileRecord>(at);
      EXPECT_EQ(VFS::FieldText(record.name), name);
      const uint32_t start = at + VFS::kSlotOverhead;  // a lambda cannot capture a binding
      const auto data = [&](const PackageImage& from) {
        return std::vector<uint8_t>(from.bytes().begin() + start,
                                    from.bytes().begin() + start + record.size);
      };
      EXPECT_EQ(data(repaired), data(image)) << name;
    }
  }
}

// An add that stopped after its index entry and a delete that stopped after removing one leave
// the count one off; the next write puts it right. A count further off is kept as read.
TEST_F(RepairTest, TheNextWriteSettlesACountLeftOneOff) {
  WriteLocalFile("src.bin", "s");
  const struct {
    uint32_t count;  // in the header, beside 2 stored files
    bool add;        // else a delete
    uint32_t after;
  } cases[] = {{1, true, 3}, {3, false, 1}, {7, true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    PackageBuilder()
        .File("a\\1", "1")
        .File("a\\2", "2")
        .FileCount(c.count)
        .WriteTo(Resource("p.pak"));
    ASSERT_EQ(VFS::InitVFS(), 1);
    EXPECT_EQ(c.add ? VFS::AddFile("a\\3", "src.bin", nullptr) : VFS::DelFile("a\\1", nullptr), 0);
    VFS::ShutdownVFS();
    EXPECT_EQ(PackageImage::ReadFrom(Resource("p.pak")).header().fileCount, c.after);
  }
}

}  // namespace
}  // namespace vfs_test

// free_space_test.cc - the free-slot list at byte level: first fit in list order, the 1331/1332
// split rule, taking the head, a middle node and the tail, pushing onto an empty and a non-empty
// list, and lists that loop.
#include <cstring>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "package/package.h"
#include "support/image_assert.h"
#include "support/io_hooks.h"
#include "support/package_builder.h"
#include "support/record_writes.h"
#include "support/test_env.h"
#include "support/writable_package.h"

namespace vfs_test {
namespace {

using VFS::kSlotOverhead;


class FreeSpaceTest : public VfsTest {};

TEST_F(FreeSpaceTest, FirstFitTakesTheFirstLargeEnoughNodeInListOrder) {
  Layout layout;
  PackageBuilder builder;
  builder.File("a\\x", "x").FreeSlot(100).FreeSlot(5000).FreeSlot(3000).FreeSlot(2000);
  PackageImage image = builder.Build(&layout);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  const std::vector<uint32_t>& slots = layout.freeSlots;
  const struct {
    uint32_t size;
    uint32_t expected;  // slot offset, 0 for none
    uint32_t lastRead;  // the node left in the buffer
  } cases[] = {
      {0, slots[0], slots[0]},    // a search for nothing takes the head
      {100, slots[0], slots[0]},  // capacity equal to the size fits
      {101, slots[1], slots[1]},  // first fit, not the best fit (2000)
      {5000, slots[1], slots[1]},
      {5001, 0, slots[3]},  // none fits: the buffer keeps the last node read
  };
  for (const auto& c : cases) {
    SpaceBlock node{};
    EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(slots[0], c.size, &node), c.expected)
        << c.size;
    SpaceBlock last = image.Get<SpaceBlock>(c.lastRead);
    EXPECT_EQ(std::memcmp(&node, &last, sizeof(node)), 0) << c.size;
  }
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), image));  // searching writes nothing
}

TEST_F(FreeSpaceTest, LoopingListsEndTheSearch) {
  Layout layout;
  PackageImage image = PackageBuilder().FreeSlot(10).FreeSlot(10).Build(&layout);
  const uint32_t a = layout.freeSlots[0];
  const uint32_t b = layout.freeSlots[1];
  PackageImage selfLinked = image;
  selfLinked.PutRecord(a, Node(1, 10, a, 0));
  PackageImage twoCycle = image;
  twoCycle.PutRecord(b, Node(1, 10, a, a));
  for (const PackageImage* bent : {&selfLinked, &twoCycle}) {
    auto package = OpenForWriting(*bent);
    ASSERT_NE(package, nullptr);
    SpaceBlock node{};
    EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(a, 20, &node), 0u);
  }
}

TEST_F(FreeSpaceTest, SpareCapacityOf1332IsSplitOff1331IsNot) {
  const uint32_t size = 100;
  for (uint32_t spare : {1331u, 1332u, 5000u}) {
    Layout layout;
    PackageImage image = PackageBuilder().FreeSlot(size + spare).Build(&layout);
    const uint32_t slot = layout.freeSlots[0];
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    SpaceBlock node{};
    ASSERT_EQ(VFS::PackageEditor(*package).FindFreeSlot(slot, size, &node), slot);
    ASSERT_TRUE(VFS::PackageEditor(*package).TakeFreeSlot(&node, size, slot));

    const bool split = spare >= 1332;
    PackageImage expected = image;
    // The taken slot's SpaceBlock is the free node as it was, its capacity cut when split.
    expected.PutRecord(slot + 228, Node(1, split ? size : size + spare, 0, 0));
    const uint32_t rest = slot + kSlotOverhead + size;
    if (split) expected.PutRecord(rest, Node(0, spare - kSlotOverhead, 0, 0));
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected)) << spare;
    // The head changes in the header copy only.
    EXPECT_EQ(package->header().freeSpaceHead, split ? rest : 0u) << spare;
    if (spare == 1332) {
      EXPECT_EQ(expected.Get<SpaceBlock>(rest).capacity, 1024u);
    }
  }
}

TEST_F(FreeSpaceTest, TakingTheHeadAMiddleNodeOrTheTailRelinksItsNeighbours) {
  Layout layout;
  PackageImage image = PackageBuilder().FreeSlot(500).FreeSlot(600).FreeSlot(700).Build(&layout);
  const std::vector<uint32_t> s = layout.freeSlots;
  for (size_t taken = 0; taken < 3; ++taken) {
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    SpaceBlock node = image.Get<SpaceBlock>(s[taken]);
    ASSERT_TRUE(VFS::PackageEditor(*package).TakeFreeSlot(&node, 0, s[taken]));

    PackageImage expected = image;
    SpaceBlock original = image.Get<SpaceBlock>(s[taken]);
    if (taken > 0) {
      SpaceBlock prev = image.Get<SpaceBlock>(s[taken - 1]);
      prev.nextFree = taken + 1 < 3 ? s[taken + 1] : 0;
      expected.PutRecord(s[taken - 1], prev);
    }
    if (taken + 1 < 3) {
      SpaceBlock next = image.Get<SpaceBlock>(s[taken + 1]);
      next.prevFree = taken > 0 ? s[taken - 1] : 0;
      expected.PutRecord(s[taken + 1], next);
    }
    expected.PutRecord(s[taken] + 228, original);
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected)) << taken;
    EXPECT_EQ(package->header().freeSpaceHead, taken == 0 ? s[1] : s[0]) << taken;
  }
}

TEST_F(FreeSpaceTest, PushPutsTheNodeAtTheHead) {
  Layout layout;
  PackageImage withList = PackageBuilder().File("a\\x", "x").FreeSlot(64).Build(&layout);
  PackageImage empty = PackageBuilder().File("a\\x", "x").Build();
  const uint32_t slot = layout.files.at("a\\x");
  const uint32_t oldHead = layout.freeSlots[0];

  auto package = OpenForWriting(empty);
  ASSERT_NE(package, nullptr);
  SpaceBlock node = Node(1, 1, 0, 0);
  ASSERT_TRUE(VFS::PackageEditor(*package).PushFree(&node, slot));
  PackageImage expected = empty;
  expected.PutRecord(slot, Node(1, 1, 0, 0));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected));
  EXPECT_EQ(package->header().freeSpaceHead, slot);

  package = OpenForWriting(withList);
  ASSERT_NE(package, nullptr);
  node = Node(1, 1, 0, 0);
  ASSERT_TRUE(VFS::PackageEditor(*package).PushFree(&node, slot));
  expected = withList;
  expected.PutRecord(oldHead, Node(1, 64, 0, slot));
  expected.PutRecord(slot, Node(1, 1, oldHead, 0));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected));
  EXPECT_EQ(package->header().freeSpaceHead, slot);
}

TEST_F(FreeSpaceTest, AFailedWriteLeavesTheHeadAsTheFileHasIt) {
  // After a failed write the header copy must not name a node that was never written: the next
  // header write would store it, and a later add would take whatever bytes lie there as free space.
  Layout layout;
  PackageImage image = PackageBuilder().File("a\\x", "x").FreeSlot(64).FreeSlot(64).Build(&layout);
  const uint32_t slot = layout.files.at("a\\x");
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    SpaceBlock node = Node(1, 1, 0, 0);
    {
      FailNth fail(vfs_test::IoOp::kWrite, nth);
      EXPECT_FALSE(VFS::PackageEditor(*package).PushFree(&node, slot));
    }
    EXPECT_EQ(package->header().freeSpaceHead, layout.freeSlots[0]);

    // Taking the head: the head moves only once its successor's back link is written.
    package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    SpaceBlock head{};
    ASSERT_EQ(VFS::PackageEditor(*package).FindFreeSlot(layout.freeSlots[0], 1, &head),
              layout.freeSlots[0]);
    SpaceBlock prev{}, next = image.Get<SpaceBlock>(layout.freeSlots[1]);
    {
      FailNth fail(vfs_test::IoOp::kWrite, 1);
      EXPECT_FALSE(VFS::PackageEditor(*package).UnlinkFreeSlot(head, &prev, &next));
    }
    EXPECT_EQ(package->header().freeSpaceHead, layout.freeSlots[0]);
  }
}

TEST_F(FreeSpaceTest, NodesInTheHeaderTheFirstIndexBlockOrPastTheEndAreNoFreeSpace) {
  Layout layout;
  PackageImage image = PackageBuilder().File("a\\x", "x").FreeSlot(64).Build(&layout);
  const uint32_t firstBlockEnd = VFS::kIndexStart + sizeof(IndexBlock) + 64 * sizeof(IndexEntry);
  const uint32_t links[] = {100, 236, VFS::kIndexStart, firstBlockEnd - 80, image.size() - 40};
  for (uint32_t link : links) {
    SCOPED_TRACE(link);
    PackageImage bent = image;
    SpaceBlock fake = Node(1, 0, 0, 0);  // would fit a file of 0 bytes
    if (link + sizeof(fake) <= bent.size()) bent.PutRecord(link, fake);
    auto package = OpenForWriting(bent);
    ASSERT_NE(package, nullptr);
    SpaceBlock node{};
    EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(link, 0, &node), 0u);
  }
  // A node whose slot runs past the end of the file ends the list too.
  PackageImage longSlot = image;
  longSlot.PutRecord(layout.freeSlots[0], Node(1, 1u << 20, 0, 0));
  auto package = OpenForWriting(longSlot);
  ASSERT_NE(package, nullptr);
  SpaceBlock node{};
  EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(layout.freeSlots[0], 10, &node), 0u);
}

}  // namespace
}  // namespace vfs_test

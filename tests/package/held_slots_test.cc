// held_slots_test.cc - slots held against reuse: counted holds (also from many threads, and given
// back after the package is gone), a hold's cost whatever the number of holds in place, the
// free-slot search passing over a held slot wherever it lies on the list (and stopping where it
// would at damage), and the replacement of a held copy, which goes to another slot and leaves the
// held bytes alone whichever of its writes fails.
#include "package/held_slots.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "edit/package_editor.h"
#include "package/package.h"
#include "support/fault_loop.h"
#include "support/hooked_env.h"
#include "support/image_assert.h"
#include "support/package_builder.h"
#include "support/record_writes.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "support/writable_package.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::HeldSlots;
using VFS::kSlotOverhead;
using VFS::SlotHold;

class HeldSlotsTest : public VfsTest {};

TEST_F(HeldSlotsTest, HoldsAreCountedPerSlot) {
  HeldSlots table;
  // More slots than shards, so that several share one.
  for (uint32_t slot = 1000; slot < 1300; ++slot) table.Hold(slot);
  table.Hold(1100);
  EXPECT_EQ(table.Holds(1100), 2u);
  EXPECT_EQ(table.Holds(999), 0u);
  for (uint32_t slot = 1299; slot >= 1000; --slot) table.Release(slot);
  EXPECT_EQ(table.Holds(1100), 1u);  // the second hold is still there
  EXPECT_EQ(table.Holds(1101), 0u);
  table.Release(1100);
  table.Release(1100);  // not held: nothing happens
  EXPECT_EQ(table.Holds(1100), 0u);

  // Through the package, and through a handle's holds, which outlive it.
  SlotHold hold;
  {
    auto package = OpenForWriting(PackageBuilder().File("a\\x", "x").Build());
    ASSERT_NE(package, nullptr);
    package->HoldSlot(500);
    package->HoldSlot(500);
    package->ReleaseSlot(500);
    EXPECT_TRUE(package->SlotHeld(500));
    package->ReleaseSlot(500);
    EXPECT_FALSE(package->SlotHeld(500));

    VFS::Package::OpenedSlot slot;
    slot.dataStart = 600 + kSlotOverhead;
    slot.record.nextInDir = 700;
    package->HoldForHandle(slot, &hold);
    EXPECT_TRUE(package->SlotHeld(600));
    EXPECT_TRUE(package->SlotHeld(700));
    slot.record.nextInDir = 0;
    package->HoldForHandle(slot, &hold);  // replaces what it held
    EXPECT_TRUE(package->SlotHeld(600));
    EXPECT_FALSE(package->SlotHeld(700));
  }
  hold.Release();  // the package is gone; its table is not
}

// Every open and close of a handle holds and gives back slots, so a hold, the question and a
// release must cost the same with one slot held as with a million (one thread's handles all land
// in one shard). Counted in entries compared, not timed.
TEST_F(HeldSlotsTest, AHoldCostsTheSameWithAMillionHeld) {
  constexpr uint32_t kOps = 1000;
  constexpr uint32_t kStride = kSlotOverhead + 80;  // records of small files, side by side
  const auto probesPerOp = [&](HeldSlots& table, uint32_t firstSlot) {
    const uint64_t before = table.probes();
    for (uint32_t i = 0; i < kOps; ++i) {
      const uint32_t slot = firstSlot + i * kStride;
      table.Hold(slot);
      EXPECT_EQ(table.Holds(slot), 1u);
      table.Release(slot);
    }
    return static_cast<double>(table.probes() - before) / (3.0 * kOps);
  };
  for (const uint32_t held : {1u, 1000000u}) {
    HeldSlots table;
    for (uint32_t i = 0; i < held; ++i) table.Hold(240 + i * kStride);
    const double probes = probesPerOp(table, 240 + held * kStride);
    EXPECT_LE(probes, 4.0) << held << " held";
    // Entries leaving from among the others leave the rest findable: every second one goes.
    for (uint32_t i = 0; i < held; i += 2) table.Release(240 + i * kStride);
    for (uint32_t i = 0; i < held; i += 997) {
      EXPECT_EQ(table.Holds(240 + i * kStride), i % 2) << i << " of " << held;
    }
    for (uint32_t i = 1; i < held; i += 2) table.Release(240 + i * kStride);
    EXPECT_EQ(table.Holds(240 + kStride), 0u) << held << " held";
  }
}

TEST_F(HeldSlotsTest, ConcurrentHoldsAndReleasesBalance) {
  HeldSlots table;
  table.Hold(4096);
  constexpr int kThreads = 4;
  constexpr uint32_t kRounds = 20000;
  std::atomic<bool> lost{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&table, &lost, t] {
      for (uint32_t i = 0; i < kRounds; ++i) {
        const uint32_t slot = 308 * (i % 37) + 240;  // the same few slots on every thread
        table.Hold(slot);
        table.Hold(static_cast<uint32_t>(t) + 1);
        if (table.Holds(slot) == 0 || table.Holds(4096) != 1) lost = true;
        table.Release(static_cast<uint32_t>(t) + 1);
        table.Release(slot);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(lost);
  for (uint32_t i = 0; i < 37; ++i) EXPECT_EQ(table.Holds(308 * i + 240), 0u) << i;
  EXPECT_EQ(table.Holds(4096), 1u);
}

TEST_F(HeldSlotsTest, FirstFitPassesOverAHeldSlot) {
  Layout layout;
  PackageImage image =
      PackageBuilder().File("a\\x", "x").FreeSlot(500).FreeSlot(600).FreeSlot(700).Build(&layout);
  const std::vector<uint32_t> s = layout.freeSlots;
  const struct {
    const char* what;
    std::vector<uint32_t> held;
    uint32_t size;
    uint32_t expected;  // 0: none
    uint32_t lastRead;  // the node left in the buffer
    uint32_t prevFree;  // of the slot found: the node the walk came from
  } cases[] = {
      {"the head held", {s[0]}, 100, s[1], s[1], s[0]},
      {"a middle node held", {s[1]}, 550, s[2], s[2], s[1]},
      {"the only fit held", {s[2]}, 650, 0, s[2], 0},
      {"two held in a row", {s[0], s[1]}, 100, s[2], s[2], s[1]},
      {"held behind the fit", {s[1]}, 100, s[0], s[0], 0},
  };
  for (const auto& c : cases) {
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    for (uint32_t slot : c.held) package->HoldSlot(slot);
    SpaceBlock node{};
    uint32_t lastRead = 0;
    EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(s[0], c.size, &node, &lastRead), c.expected)
        << c.what;
    EXPECT_EQ(lastRead, c.lastRead) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(node.prevFree, c.prevFree) << c.what;
      // Taking it relinks the list around it; the held slots stay on the list as they were.
      ASSERT_TRUE(VFS::PackageEditor(*package).TakeFreeSlot(&node, c.size, c.expected)) << c.what;
      std::vector<uint32_t> left;
      for (uint32_t at = package->header().freeSpaceHead; at != 0 && left.size() < 4;) {
        left.push_back(at);
        at = PackageImage::ReadFrom("p.pak").Get<SpaceBlock>(at).nextFree;
      }
      std::vector<uint32_t> want;
      for (uint32_t slot : s) {
        if (slot != c.expected) want.push_back(slot);
      }
      EXPECT_EQ(left, want) << c.what;
    } else {
      EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), image)) << c.what;
    }
  }
}

// A held slot is passed over as a slot too small: the walk goes on through its nextFree and meets
// the damage there, where a search that could take the slot stops too (taking it would rewrite
// the damaged node).
TEST_F(HeldSlotsTest, PassingOverAHeldSlotStopsAtDamageAsBefore) {
  Layout layout;
  PackageImage image =
      PackageBuilder().File("a\\x", "x").FreeSlot(500).FreeSlot(600).Build(&layout);
  const uint32_t head = layout.freeSlots[0];
  const struct {
    const char* what;
    uint32_t nextFree;
  } damages[] = {
      {"into a stored file", layout.files.at("a\\x")},
      {"past the end of the file", image.size() + 4096},
      {"back to itself", head},
  };
  for (const auto& d : damages) {
    PackageImage bent = image;
    bent.PutRecord(head, Node(1, 500, d.nextFree, 0));
    for (bool held : {false, true}) {
      auto package = OpenForWriting(bent);
      ASSERT_NE(package, nullptr);
      if (held) package->HoldSlot(head);
      SpaceBlock node{};
      uint32_t lastRead = 0;
      EXPECT_EQ(VFS::PackageEditor(*package).FindFreeSlot(head, 100, &node, &lastRead), 0u)
          << d.what << held;
      EXPECT_EQ(lastRead, head) << d.what << held;
    }
  }
}

// Replacing a held copy by one of the same size, which would otherwise go over it: the new copy
// is written elsewhere before the held copy is deleted. Whichever write or flush fails, the held
// bytes stay as they were; a failure before the delete began leaves the stored copy readable as
// before, also after a restart.
TEST_F(HeldSlotsTest, AHeldCopyIsReplacedElsewhereAllOrNothing) {
  const char kPackage[] = "../resources/a.pak";
  const std::string before(3000, 'o');
  const std::string after(3000, 'n');
  WriteLocalFile("new.bin", after);
  const struct {
    const char* what;
    uint32_t freeSlot;  // capacity of a free slot, 0 for none
  } cases[] = {{"appended", 0}, {"into a free slot", 4096}};
  for (const auto& c : cases) {
    PackageBuilder builder;
    builder.File("d\\other.txt", "other").File("d\\held.bin", before);
    if (c.freeSlot != 0) builder.FreeSlot(c.freeSlot);
    Layout layout;
    const PackageImage image = builder.Build(&layout);
    const uint32_t stored = layout.files.at("d\\held.bin");
    const auto heldBytes = [&] {
      const PackageImage now = PackageImage::ReadFrom(kPackage);
      const auto data = now.bytes().begin() + stored + kSlotOverhead;
      return std::string(data, data + before.size());
    };
    for (vfs_test::IoOp op : {vfs_test::IoOp::kWrite, vfs_test::IoOp::kFlush}) {
      bool deleteBegun = false;
      TestEnv().SetDebugHook([&](const std::string& text) {
        if (text.find("del file start") != std::string::npos) deleteBegun = true;
      });
      const int failed = RunFaultLoop(
          op,
          [&] {
            image.WriteTo(kPackage);
            ASSERT_EQ(VFS::InitVFS(), 1);
            VFS::GetManager()->FindPackage(kPackage)->HoldSlot(stored);
            deleteBegun = false;
          },
          [] { return VFS::AddFile("d/held.bin", "new.bin", nullptr); },
          [&](const InjectedFault& fault, int rc) {
            const std::string where = std::string(c.what) + ", " + fault.Describe();
            EXPECT_EQ(heldBytes(), before) << where;
            VFS::Package* package = VFS::GetManager()->FindPackage(kPackage);
            if (!fault.met) {
              EXPECT_EQ(rc, 0) << where;
              const uint32_t now = package->FindRecord("d/held.bin");
              EXPECT_NE(now, stored) << where;
              if (c.freeSlot != 0) {
                EXPECT_EQ(now, layout.freeSlots[0]) << where;
              }
              EXPECT_TRUE(SameContent(ReadStored("d/held.bin"), after)) << where;
              EXPECT_TRUE(PackageIsSound(kPackage)) << where;
            } else {
              EXPECT_NE(rc, 0) << where;
            }
            const bool begun = deleteBegun;
            VFS::ShutdownVFS();
            ASSERT_EQ(VFS::InitVFS(), 1) << where;
            const std::optional<std::string> got = ReadStored("d/held.bin");
            if (fault.met && !begun) {
              EXPECT_TRUE(SameContent(got, before)) << where;
            } else if (got) {
              EXPECT_TRUE(got == before || got == after) << where;
            }
            EXPECT_TRUE(SameContent(ReadStored("d/other.txt"), std::string("other"))) << where;
            VFS::ShutdownVFS();
          });
      EXPECT_GT(failed, 0) << c.what;
      TestEnv().SetDebugHook(nullptr);
    }
  }
}

}  // namespace
}  // namespace vfs_test

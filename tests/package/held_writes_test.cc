// held_writes_test.cc - what a batch holds back: which writes are held, how images of the same
// bytes merge, and what the reads see through them.
#include "package/held_writes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vfs_test {
namespace {

using VFS::HeldWrites;
using VFS::LinkPhase;
using Held = HeldWrites::Held;

std::string Seen(const HeldWrites& held, uint64_t offset, size_t size) {
  std::string bytes(size, '.');
  held.Overlay(offset, bytes.data(), size);
  return bytes;
}

// Below the end that the holding began at, a write is held in the phase the last barrier named
// (the header's bytes in their own); past it, only rewrites of bytes inside the file are held,
// writes that grow the file go to it; anything that would mix phases or straddle a boundary
// makes the caller write everything out first.
TEST(HeldWritesTest, DecidesWhatIsHeld) {
  const struct {
    const char* what;
    LinkPhase phase;
    uint64_t offset;
    size_t size;
    Held expected;
  } cases[] = {
      {"no phase named", LinkPhase::kNone, 1000, 8, Held::kFlushFirst},
      {"a node", LinkPhase::kNode, 1000, 8, Held::kHeld},
      {"the header, whatever the phase", LinkPhase::kNode, 4, 4, Held::kHeld},
      {"across the header's end", LinkPhase::kCount, 236, 8, Held::kFlushFirst},
      {"across the holding's end", LinkPhase::kBack, 4090, 10, Held::kFlushFirst},
      {"appended, rewritten", LinkPhase::kNone, 5000, 100, Held::kHeld},
      {"appended, growing the file", LinkPhase::kNone, 8000, 100, Held::kDirect},
      {"across the file's end", LinkPhase::kNone, 7990, 100, Held::kFlushFirst},
  };
  for (const auto& c : cases) {
    HeldWrites held;
    held.StartHolding(4096);
    held.SetPhase(c.phase);
    const std::string data(c.size, 'x');
    EXPECT_EQ(held.Hold(c.offset, data.data(), data.size(), 8000), c.expected) << c.what;
    EXPECT_EQ(held.active(), c.expected == Held::kHeld) << c.what;
  }
}

// Later images of the same bytes replace earlier ones and overlapping ones merge into one range;
// an image of another phase over held bytes is refused; reads see the latest bytes; Patch (a
// write past the holding) changes what is held.
TEST(HeldWritesTest, LaterImagesWinAndMerge) {
  HeldWrites held;
  held.StartHolding(4096);
  held.SetPhase(LinkPhase::kNode);
  ASSERT_EQ(held.Hold(1000, "aaaa", 4, 4096), Held::kHeld);
  ASSERT_EQ(held.Hold(1002, "bbbb", 4, 4096), Held::kHeld);
  ASSERT_EQ(held.Hold(1010, "cc", 2, 4096), Held::kHeld);
  EXPECT_EQ(Seen(held, 998, 16), "..aabbbb....cc..");
  EXPECT_EQ(held.bytes(), 8u);
  EXPECT_EQ(held.Phase(LinkPhase::kNode).size(), 2u);

  held.SetPhase(LinkPhase::kBack);
  EXPECT_EQ(held.Hold(1003, "d", 1, 4096), Held::kFlushFirst);
  EXPECT_EQ(held.Hold(1006, "e", 1, 4096), Held::kHeld);  // next to held bytes, not over them
  held.Patch(1001, "PPPPP", 5);
  EXPECT_EQ(Seen(held, 998, 16), "..aPPPPPe...cc..");

  held.Clear();
  EXPECT_FALSE(held.active());
  EXPECT_EQ(Seen(held, 998, 16), std::string(16, '.'));
}

TEST(HeldWritesTest, RefusesToHoldPastItsCap) {
  HeldWrites held;
  held.StartHolding(HeldWrites::kMostHeldBytes * 2);
  held.SetPhase(LinkPhase::kBack);
  const std::vector<uint8_t> block(HeldWrites::kMostHeldBytes / 2, 1);
  EXPECT_EQ(held.Hold(1000, block.data(), block.size(), held.limit()), Held::kHeld);
  EXPECT_EQ(held.Hold(1000, block.data(), block.size(), held.limit()), Held::kHeld);  // replaced
  EXPECT_EQ(held.Hold(1000 + block.size(), block.data(), block.size(), held.limit()), Held::kHeld);
  EXPECT_EQ(held.Hold(1000 + 2 * block.size(), "x", 1, held.limit()), Held::kFlushFirst);
}

}  // namespace
}  // namespace vfs_test

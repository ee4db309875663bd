// entry_index_test.cc - the in-memory index table against a reference map: inserts, overwrites,
// backward-shift erases (also across the table's wrap-around), growth, the all-zero key, memory.
#include "package/entry_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace vfs_test {
namespace {

using VFS::EntryIndex;
using VFS::EntryKey;

EntryKey KeyNumber(uint32_t n) {
  // Distinct keys that are never all zero; the table hashes them again, so plain counters do.
  EntryKey key{};
  key[0] = 1;
  key[12] = static_cast<uint8_t>(n);
  key[13] = static_cast<uint8_t>(n >> 8);
  key[14] = static_cast<uint8_t>(n >> 16);
  key[15] = static_cast<uint8_t>(n >> 24);
  return key;
}

void ExpectSame(const EntryIndex& index, const std::map<EntryKey, uint32_t>& want,
                uint32_t keySpace) {
  ASSERT_EQ(index.size(), want.size());
  for (uint32_t n = 0; n < keySpace; ++n) {
    EntryKey key = KeyNumber(n);
    auto it = want.find(key);
    uint32_t offset = 0xDEAD;
    bool found = index.Find(key, &offset);
    ASSERT_EQ(found, it != want.end()) << n;
    if (found) {
      ASSERT_EQ(offset, it->second) << n;
    }
    ASSERT_EQ(index.Contains(key), found);
  }
}

TEST(EntryIndexTest, SetFindOverwriteErase) {
  EntryIndex index;
  EXPECT_FALSE(index.Contains(KeyNumber(1)));
  EXPECT_FALSE(index.Erase(KeyNumber(1)));
  index.Set(KeyNumber(1), 500);
  index.Set(KeyNumber(2), 600);
  index.Set(KeyNumber(1), 700);  // the later offset wins
  uint32_t offset = 0;
  EXPECT_TRUE(index.Find(KeyNumber(1), &offset));
  EXPECT_EQ(offset, 700u);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(index.Erase(KeyNumber(1)));
  EXPECT_FALSE(index.Erase(KeyNumber(1)));
  EXPECT_FALSE(index.Contains(KeyNumber(1)));
  EXPECT_TRUE(index.Contains(KeyNumber(2)));
  EXPECT_EQ(index.size(), 1u);
  index.Clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_FALSE(index.Contains(KeyNumber(2)));
  index.Set(KeyNumber(3), 1);  // usable again after Clear
  EXPECT_TRUE(index.Contains(KeyNumber(3)));
}

TEST(EntryIndexTest, AllZeroKeyIsKeptBesideTheTable) {
  EntryIndex index;
  const EntryKey zero{};
  EXPECT_FALSE(index.Contains(zero));
  index.Set(zero, 240);
  index.Set(KeyNumber(1), 300);
  uint32_t offset = 0;
  EXPECT_TRUE(index.Find(zero, &offset));
  EXPECT_EQ(offset, 240u);
  EXPECT_EQ(index.size(), 2u);
  index.Set(zero, 260);
  EXPECT_TRUE(index.Find(zero, &offset));
  EXPECT_EQ(offset, 260u);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(index.Erase(zero));
  EXPECT_FALSE(index.Contains(zero));
  EXPECT_TRUE(index.Contains(KeyNumber(1)));
  EXPECT_EQ(index.size(), 1u);
}

// Random inserts, overwrites and erases on small tables: with 16 to 64 slots at up to 4/5 load,
// probe runs collide and wrap around the end of the table often, which is where a backward shift
// goes wrong if it moves an entry in front of its home or leaves one unreachable.
TEST(EntryIndexTest, RandomOperationsMatchAReferenceMap) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    const uint32_t keySpace = 8 + rng() % 60;
    EntryIndex index;
    std::map<EntryKey, uint32_t> want;
    for (int step = 0; step < 400; ++step) {
      EntryKey key = KeyNumber(rng() % keySpace);
      if (rng() % 3 == 0) {
        EXPECT_EQ(index.Erase(key), want.erase(key) == 1);
      } else {
        uint32_t offset = rng();
        index.Set(key, offset);
        want[key] = offset;
      }
    }
    ExpectSame(index, want, keySpace);
    if (HasFatalFailure()) return;
  }
}

// SetAll, which loads an index with its slots prefetched ahead of the inserts, against Set called
// on each entry in order: keys met again keep the later offset, the all-zero key lands beside the
// table, and a batch may go into a table that already holds keys. Batches shorter and longer than
// the prefetch distance, with few keys (many repeats) and many.
TEST(EntryIndexTest, SetAllMatchesSetInOrder) {
  std::mt19937 rng(99);
  for (uint32_t count : {1u, 5u, 16u, 17u, 40u, 3000u}) {
    for (uint32_t keySpace : {3u, 100000u}) {
      EntryIndex index;
      std::map<EntryKey, uint32_t> want;
      index.Set(KeyNumber(0), 7);  // already there before the batch
      want[KeyNumber(0)] = 7;
      std::vector<EntryIndex::Entry> batch;
      uint32_t zeroOffset = 0;
      bool zero = false;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = rng();
        if (rng() % 50 == 0) {
          batch.push_back({EntryKey{}, offset});
          zero = true;
          zeroOffset = offset;
          continue;
        }
        const EntryKey key = KeyNumber(rng() % keySpace);
        batch.push_back({key, offset});
        want[key] = offset;
      }
      index.SetAll(batch.data(), batch.size());
      uint32_t offset = 0;
      EXPECT_EQ(index.Find(EntryKey{}, &offset), zero) << count << " " << keySpace;
      if (zero) {
        EXPECT_EQ(offset, zeroOffset);
      }
      for (const auto& [key, wantOffset] : want) {
        ASSERT_TRUE(index.Find(key, &offset)) << count << " " << keySpace;
        EXPECT_EQ(offset, wantOffset);
      }
      EXPECT_EQ(index.size(), want.size() + (zero ? 1 : 0));
    }
  }
}

TEST(EntryIndexTest, AReservedTableStaysWithinFortyBytesEach) {
  for (uint32_t n : {1u, 2u, 9u, 100u, 4097u, 100000u}) {
    EntryIndex index;
    index.Reserve(n);
    const size_t reserved = index.MemoryBytes();
    for (uint32_t i = 0; i < n; ++i) index.Set(KeyNumber(i), i + 1);
    EXPECT_EQ(index.MemoryBytes(), reserved) << n;  // no growth while the reserved keys go in
    EXPECT_LE(index.MemoryBytes(), 40u * n + 40u) << n;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_TRUE(index.Find(KeyNumber(i), &offset)) << n << " " << i;
      EXPECT_EQ(offset, i + 1);
    }
    EXPECT_FALSE(index.Contains(KeyNumber(n)));
  }
}

TEST(EntryIndexTest, ManyKeysGrowAndStayWithinFortyBytesEach) {
  EntryIndex index;
  std::map<EntryKey, uint32_t> want;
  const uint32_t n = 200000;
  for (uint32_t i = 0; i < n; ++i) {
    index.Set(KeyNumber(i), i * 7);
    want[KeyNumber(i)] = i * 7;
    if (i > 1000 && (i & (i - 1)) == 0) {
      EXPECT_LE(index.MemoryBytes(), 40u * index.size()) << i;
    }
  }
  EXPECT_LE(index.MemoryBytes(), 40u * n);
  // Erase every third key, in an order unrelated to insertion.
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint32_t i : order) {
    if (i % 3 == 0) {
      ASSERT_TRUE(index.Erase(KeyNumber(i)));
      want.erase(KeyNumber(i));
    }
  }
  ExpectSame(index, want, n);
}

}  // namespace
}  // namespace vfs_test

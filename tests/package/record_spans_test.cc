// record_spans_test.cc - how far each record's slot reaches, from the index's record offsets: the
// next offset for a record taken, nothing for the last one or an offset never taken, and the
// order found whatever order the index hands the offsets out in.
#include "package/record_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "package/entry_index.h"

namespace vfs_test {
namespace {

using VFS::EntryIndex;
using VFS::EntryKey;
using VFS::RecordSpans;

EntryKey KeyNumber(uint32_t n) {
  EntryKey key{};
  key[0] = 1;
  for (int b = 0; b < 4; ++b) key[12 + b] = static_cast<uint8_t>(n >> (8 * b));
  return key;
}

TEST(RecordSpansTest, EachRecordReachesToTheNextOne) {
  EntryIndex index;
  // Out of file order, one offset under two keys (a crafted package), and offsets that differ
  // only in their high bytes.
  const uint32_t offsets[] = {0x01000000, 1000, 5000, 1700, 5000, 0x00010000, 0xFFFFFF00};
  for (uint32_t n = 0; n < std::size(offsets); ++n) index.Set(KeyNumber(n), offsets[n]);
  RecordSpans spans;
  spans.Build(index);
  const struct {
    uint32_t at;
    uint32_t span;
  } cases[] = {
      {1000, 700},  {1700, 3300}, {5000, 0x10000 - 5000}, {0x10000, 0x01000000 - 0x10000},
      {0x01000000, 0xFFFFFF00 - 0x01000000},
      {0xFFFFFF00, 0},  // the last record: its end is not known
      {1200, 0},        // not a record offset
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(spans.SpanOf(c.at), c.span) << c.at;
}

TEST(RecordSpansTest, ManyOffsetsInHashOrderComeOutInFileOrder) {
  std::mt19937 rng(7);
  EntryIndex index;
  std::vector<uint32_t> offsets;
  for (uint32_t n = 0; n < 5000; ++n) {
    offsets.push_back(static_cast<uint32_t>(rng()) | 1);
    index.Set(KeyNumber(n), offsets.back());
  }
  RecordSpans spans;
  spans.Build(index);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    ASSERT_EQ(spans.SpanOf(offsets[i]), offsets[i + 1] - offsets[i]) << i;
    ASSERT_EQ(spans.SpanOf(offsets[i] + 1), 0u) << i;
  }
  EXPECT_EQ(spans.SpanOf(offsets.back()), 0u);
  // A second build replaces the first.
  index.Clear();
  index.Set(KeyNumber(1), 10);
  index.Set(KeyNumber(2), 30);
  spans.Build(index);
  EXPECT_EQ(spans.SpanOf(10), 20u);
  EXPECT_EQ(spans.SpanOf(offsets.front()), 0u);
}

}  // namespace
}  // namespace vfs_test

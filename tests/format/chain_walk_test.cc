// chain_walk_test.cc - the walk along linked records: where it ends (a 0 link, the first offset met
// again, the count of records the file can hold) and the set of visited offsets behind it.
#include "format/chain_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace vfs_test {
namespace {

using VFS::ChainWalk;
using VFS::VisitedOffsets;

// Walks `links` (offset -> link, a missing offset links to 0) from `start`; the offsets visited.
std::vector<uint32_t> Walk(const std::map<uint32_t, uint32_t>& links, uint32_t start,
                           uint64_t fileSize, bool* revisited) {
  ChainWalk walk(start, fileSize, 10);
  std::vector<uint32_t> visited;
  for (uint32_t at = 0; walk.Next(&at);) {
    visited.push_back(at);
    auto link = links.find(at);
    walk.Follow(link == links.end() ? 0 : link->second);
  }
  *revisited = walk.revisited();
  return visited;
}

TEST(ChainWalkTest, EndsAtZeroAtTheFirstRepeatOrAtTheRecordsTheFileHolds) {
  struct Case {
    const char* what;
    std::map<uint32_t, uint32_t> links;
    uint64_t fileSize;
    std::vector<uint32_t> visited;
    bool revisited;
  };
  const Case cases[] = {
      {"a 0 link", {{240, 500}, {500, 0}}, 1000, {240, 500}, false},
      {"a loop back to the start", {{240, 500}, {500, 240}}, 1000, {240, 500}, true},
      {"a loop into the middle", {{240, 500}, {500, 700}, {700, 500}}, 1000, {240, 500, 700}, true},
      {"a record linking to itself", {{240, 240}}, 1000, {240}, true},
      // 25 bytes hold 25 / 10 + 1 = 3 records: the fourth is not visited.
      {"more records than the file holds",
       {{240, 250}, {250, 260}, {260, 270}, {270, 280}},
       25,
       {240, 250, 260},
       false},
  };
  for (const Case& c : cases) {
    bool revisited = false;
    EXPECT_EQ(Walk(c.links, 240, c.fileSize, &revisited), c.visited) << c.what;
    EXPECT_EQ(revisited, c.revisited) << c.what;
  }
}

// Against a reference set, through several growths: offsets close together (as blocks lie), far
// apart and the largest one, each added twice.
TEST(ChainWalkTest, VisitedOffsetsMatchAReferenceSet) {
  std::mt19937 rng(7);
  std::vector<uint32_t> offsets;
  for (uint32_t i = 1; i <= 3000; ++i) offsets.push_back(240 + i * 1548);
  for (int i = 0; i < 3000; ++i) offsets.push_back(rng() | 1);
  offsets.push_back(UINT32_MAX);
  std::shuffle(offsets.begin(), offsets.end(), rng);
  VisitedOffsets visited;
  std::set<uint32_t> want;
  for (int round = 0; round < 2; ++round) {
    for (uint32_t offset : offsets) {
      EXPECT_EQ(visited.Insert(offset), want.insert(offset).second) << offset;
      EXPECT_EQ(visited.size(), want.size());
    }
  }
}

}  // namespace
}  // namespace vfs_test

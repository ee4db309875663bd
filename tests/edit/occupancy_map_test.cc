// occupancy_map_test.cc - the occupancy map: extents cut where the next thing begins, the overlap
// queries the link checks rely on, and its memory per record.
#include "edit/occupancy_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/records.h"

namespace {

using VFS::OccupancyMap;

// A block at 240 that claims 131 places but is followed by a node at 388, two records (the first
// claiming a capacity that runs into the second), a node, and a "node" inside the first record.
OccupancyMap Sample() {
  OccupancyMap map;
  map.AddBlockUnsealed(240, 240 + 76 + 131 * 24);
  map.AddNodeUnsealed(388);
  map.AddRecordUnsealed(2000, 2000 + 308 + 5000);  // cut at 3000
  map.AddRecordUnsealed(3000, 3000 + 308 + 100);   // ends at 3408
  map.AddNodeUnsealed(4000);                       // ends at 4236
  map.AddNodeUnsealed(2100);                       // a link into a record's data: no node
  map.Seal();
  return map;
}

TEST(OccupancyMapTest, QueriesSeeRealExtents) {
  const OccupancyMap map = Sample();
  const struct {
    uint64_t begin, end;
    uint32_t except;
    bool clear;
  } cases[] = {
      {0, 100, 0, false},         // the header
      {300, 320, 0, false},       // the block
      {624, 700, 0, true},        // after the root node, before the first record
      {1900, 2001, 0, false},     // reaches the first record
      {2500, 2600, 0, false},     // inside the first record's real extent
      {2500, 2600, 2000, true},   // ... which is the one excepted
      {2500, 3001, 2000, false},  // ... and on into the next
      {3408, 4000, 0, true},      // between the second record and the node
      {4235, 4300, 0, false},     // the node's last byte
      {4236, 9000, 0, true},      // past everything
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.IsClear(c.begin, c.end, c.except), c.clear) << c.begin << ".." << c.end;
  }
  EXPECT_TRUE(map.InsideBlock(240, 364, 388));
  EXPECT_FALSE(map.InsideBlock(240, 388, 412));  // the place where the node begins
  EXPECT_FALSE(map.InsideBlock(240, 250, 274));  // the head
  EXPECT_FALSE(map.InsideBlock(2000, 2100, 2124));
  EXPECT_TRUE(map.HasRecord(3000));
  EXPECT_FALSE(map.HasRecord(3001));
  EXPECT_TRUE(map.HasNode(4000));
  EXPECT_FALSE(map.HasNode(2100));
}

// Only records whose claimed slots overlap something else are asked about, and those that are not
// live are dropped: a "record" inside another's data (a damaged entry), one over the index block
// or over a node. A record that is live keeps its place even when its capacity was damaged.
TEST(OccupancyMapTest, OnlyRecordsInDoubtAreChecked) {
  OccupancyMap map;
  map.AddBlockUnsealed(240, 240 + 76 + 3 * 24);
  map.AddNodeUnsealed(5000);
  map.AddRecordUnsealed(1000, 1000 + 308 + 100);   // sound
  map.AddRecordUnsealed(2000, 2000 + 308 + 5000);  // live, capacity reaching over 3000
  map.AddRecordUnsealed(2500, 2500 + 308);         // inside 2000's data, not live
  map.AddRecordUnsealed(3000, 3000 + 308 + 100);   // live
  map.AddRecordUnsealed(300, 300 + 308);           // over the block, not live
  map.AddRecordUnsealed(4900, 4900 + 308);         // over the node, not live
  std::vector<uint32_t> asked;
  map.Seal([&asked](uint32_t at) {
    asked.push_back(at);
    return at == 2000 || at == 3000;
  });
  EXPECT_EQ(asked, (std::vector<uint32_t>{300, 2000, 2500, 3000, 4900}));
  EXPECT_TRUE(map.HasRecord(1000));
  EXPECT_TRUE(map.HasRecord(2000));
  EXPECT_FALSE(map.HasRecord(2500));
  EXPECT_TRUE(map.HasRecord(3000));
  EXPECT_FALSE(map.HasRecord(300));
  EXPECT_FALSE(map.HasRecord(4900));
  EXPECT_TRUE(map.HasNode(5000));
  EXPECT_TRUE(map.IsBlockHead(240));
  EXPECT_FALSE(map.IsClear(2600, 2700));  // 2000's data, up to where 3000 begins
}

TEST(OccupancyMapTest, SpareNodesAreOccupiedButFreeToTakeThemselves) {
  OccupancyMap map;
  map.AddSpareNodeUnsealed(6000);
  map.AddSpareNodeUnsealed(6100);  // overlapping the first (a damaged nextFreeDir)
  map.Seal();
  EXPECT_FALSE(map.IsClear(5900, 6001));           // a free slot reaching into a spare node
  EXPECT_FALSE(map.IsClear(6000, 6236, 0, 6000));  // the spare overlapping it
  EXPECT_TRUE(map.IsClear(6336, 6572));            // past both
  map.AddNode(6100);                               // taken for a directory: a node now, not a spare
  EXPECT_TRUE(map.HasNode(6100));
  EXPECT_FALSE(map.IsClear(6100, 6336, 0, 6100));
}

TEST(OccupancyMapTest, KeptInStepWithinTenBytesPerRecord) {
  OccupancyMap map = Sample();
  map.RemoveRecord(3000);
  EXPECT_TRUE(map.IsClear(3000, 3400));
  map.AddRecord(3000, 3000 + 308);
  EXPECT_FALSE(map.IsClear(3000, 3400));
  map.AddNode(5000);
  EXPECT_FALSE(map.IsClear(5100, 5200));

  OccupancyMap grown;
  grown.Seal();
  constexpr uint32_t kRecords = 100000;
  for (uint32_t i = 0; i < kRecords; ++i) grown.AddRecord(10000 + 400 * i, 10000 + 400 * i + 308);
  EXPECT_LE(grown.MemoryBytes(), 10u * kRecords);
  EXPECT_TRUE(grown.HasRecord(10000 + 400 * 777));

  OccupancyMap unbuilt;  // keeping in step before the map is built does nothing
  unbuilt.AddRecord(1000, 2000);
  EXPECT_FALSE(unbuilt.built());
  EXPECT_FALSE(unbuilt.HasRecord(1000));
}

TEST(OccupancyMapTest, RemovedRecordsFreeTheirSpaceAndCanBeTakenAgainAnyWay) {
  // Records of 400 bytes back to back from 10,000; removed ones are marked in place and swept
  // from time to time, and no query may tell the two apart.
  OccupancyMap map;
  map.Seal();
  constexpr uint32_t kRecords = 64;
  auto at = [](uint32_t i) { return 10000 + 400 * i; };
  for (uint32_t i = 0; i < kRecords; ++i) map.AddRecord(at(i), at(i) + 400);
  for (uint32_t i = 1; i < kRecords; i += 2) map.RemoveRecord(at(i));
  for (uint32_t i = 0; i < kRecords; ++i) {
    EXPECT_EQ(map.HasRecord(at(i)), i % 2 == 0) << i;
    EXPECT_EQ(map.IsClear(at(i), at(i) + 400), i % 2 == 1) << i;
  }
  EXPECT_FALSE(map.IsClear(at(1), at(3)));  // spans the live record between
  // Taken again: in the same place, and as one record over two freed slots and the live one
  // between them (which a package never does, but which the order of the extents must survive).
  map.AddRecord(at(5), at(5) + 400);
  EXPECT_TRUE(map.HasRecord(at(5)));
  EXPECT_FALSE(map.IsClear(at(5) + 100, at(5) + 200));
  map.RemoveRecord(at(8));
  map.AddRecord(at(7), at(9) + 400);
  EXPECT_TRUE(map.HasRecord(at(7)));
  EXPECT_FALSE(map.HasRecord(at(9)));
  EXPECT_FALSE(map.IsClear(at(9) + 100, at(9) + 200));
  EXPECT_TRUE(map.IsClear(at(11), at(11) + 400));
}

}  // namespace

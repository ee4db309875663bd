// inspect_test.cc - the read-only walks over a package file: the order the tree is met in, where
// a looping or broken list ends, and how much of the index chain is read.
#include "format/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "format/record_codec.h"
#include "support/memory_env.h"

namespace vfs_test {
namespace {

// A package image put together record by record at the offsets given.
class Image {
 public:
  explicit Image(size_t size) : bytes_(size, '\0') {}
  // Puts `record` at `at`, cut at the end of the image.
  template <typename Record>
  void Put(uint32_t at, const Record& record) {
    uint8_t encoded[sizeof(Record)];
    VFS::EncodeRecord(record, encoded);
    bytes_.replace(at, sizeof(Record), reinterpret_cast<const char*>(encoded),
                   std::min(sizeof(Record), bytes_.size() - at));
  }
  // The image as a file of the in-memory file system.
  std::unique_ptr<VFS::platform::File> Open() {
    env_.WriteFile("p.pak", bytes_);
    return env_.Open("p.pak", "rb");
  }

 private:
  std::string bytes_;
  MemoryEnv env_;
};

VFS::DirNode Node(uint32_t firstChild, uint32_t nextSibling) {
  VFS::DirNode node{};
  node.firstChild = firstChild;
  node.nextSibling = nextSibling;
  return node;
}

TEST(InspectTest, TreeWalkMeetsEveryNodeOnceInTheOrderAsked) {
  // 1000 is the root; 1236 its first child, with child 1708 and sibling 1472, whose sibling
  // links back to the root. 1708's sibling at 1950 is cut by the end of the file after its links;
  // its child 300 is followed, unless the visit skips the links of a node not read whole.
  Image image(2000);
  image.Put(1000, Node(1236, 0));
  image.Put(1236, Node(1708, 1472));
  image.Put(1472, Node(0, 1000));
  image.Put(1708, Node(0, 1950));
  image.Put(1950, Node(300, 0));
  image.Put(300, Node(0, 0));
  auto file = image.Open();
  using Met = std::vector<std::pair<uint32_t, bool>>;
  const struct {
    VFS::TreeOrder order;
    VFS::TreeStep partial;  // the step after a node not read whole
    Met met;
  } cases[] = {
      {VFS::TreeOrder::kChildFirst,
       VFS::TreeStep::kFollow,
       {{1000, true}, {1236, true}, {1708, true}, {1950, false}, {300, true}, {1472, true}}},
      {VFS::TreeOrder::kSiblingFirst,
       VFS::TreeStep::kFollow,
       {{1000, true}, {1236, true}, {1472, true}, {1708, true}, {1950, false}, {300, true}}},
      {VFS::TreeOrder::kSiblingFirst,
       VFS::TreeStep::kSkipLinks,
       {{1000, true}, {1236, true}, {1472, true}, {1708, true}, {1950, false}}},
  };
  for (const auto& c : cases) {
    Met met;
    EXPECT_TRUE(VFS::ForEachTreeNode(file.get(), 1000, 2000, c.order,
                                     [&](uint32_t at, const VFS::DirNode&, bool whole) {
                                       met.push_back({at, whole});
                                       return whole ? VFS::TreeStep::kFollow : c.partial;
                                     }));
    EXPECT_EQ(met, c.met) << (c.order == VFS::TreeOrder::kChildFirst ? "child first" : "sibling")
                          << (c.partial == VFS::TreeStep::kFollow ? ", follow" : ", skip");
  }
  // A visit that says stop ends the walk, and the walk says so.
  int visits = 0;
  EXPECT_FALSE(VFS::ForEachTreeNode(file.get(), 1000, 2000, VFS::TreeOrder::kChildFirst,
                                    [&](uint32_t, const VFS::DirNode&, bool) {
                                      return ++visits < 2 ? VFS::TreeStep::kFollow
                                                          : VFS::TreeStep::kStop;
                                    }));
  EXPECT_EQ(visits, 2);
}

TEST(InspectTest, ListWalksEndAtALoopOrAtANodeThatCannotBeRead) {
  Image image(2000);
  // Spare directory nodes 1000 -> 1236 -> 1000.
  VFS::DirNode spare{};
  spare.nextFreeDir = 1236;
  image.Put(1000, spare);
  spare.nextFreeDir = 1000;
  image.Put(1236, spare);
  // Free slots 1500 -> 1600 -> 1950, the last cut short by the end of the file.
  VFS::SpaceBlock slot{};
  slot.nextFree = 1600;
  image.Put(1500, slot);
  slot.nextFree = 1950;
  image.Put(1600, slot);
  auto file = image.Open();

  std::vector<uint32_t> spares;
  EXPECT_TRUE(VFS::ForEachSpareDirNode(file.get(), 1000, 2000,
                                       [&](uint32_t at, const VFS::DirNode&, bool whole) {
                                         EXPECT_TRUE(whole);
                                         spares.push_back(at);
                                         return true;
                                       }));
  EXPECT_EQ(spares, (std::vector<uint32_t>{1000, 1236}));

  std::vector<uint32_t> free;
  VFS::ForEachFreeSlot(file.get(), 1500,
                       [&](uint32_t at, const VFS::SpaceBlock&) { free.push_back(at); });
  EXPECT_EQ(free, (std::vector<uint32_t>{1500, 1600}));
}

TEST(InspectTest, IndexWalkCutsCountsToTheCapacityAndEndsAtALoop) {
  // The block at 240 claims 5 live places of its 2 and links back to itself.
  Image image(1000);
  VFS::IndexBlock head{};
  head.capacity = 2;
  head.count = 5;
  head.next = VFS::kIndexStart;
  image.Put(VFS::kIndexStart, head);
  for (uint32_t i = 0; i < 3; ++i) {
    VFS::IndexEntry entry{};
    entry.key[0] = static_cast<uint8_t>(i + 1);
    entry.recordOffset = 500 + i;
    image.Put(VFS::kIndexStart + sizeof(head) + i * sizeof(entry), entry);
  }
  auto file = image.Open();
  std::vector<uint32_t> blocks, records;
  VFS::ForEachIndexBlock(
      file.get(), 1000, [&](uint32_t at, const VFS::IndexBlock&) { blocks.push_back(at); },
      [&](const VFS::IndexEntry& entry) { records.push_back(entry.recordOffset); });
  EXPECT_EQ(blocks, (std::vector<uint32_t>{VFS::kIndexStart}));
  EXPECT_EQ(records, (std::vector<uint32_t>{500, 501}));
}

}  // namespace
}  // namespace vfs_test

// occupancy_map.cc - sorted extents, cut to their real size, and the overlap queries on them.
#include "edit/occupancy_map.h"

#include <algorithm>

#include "format/records.h"

namespace VFS {

namespace {

constexpr uint64_t kLastOffset = 0xFFFFFFFFu;

bool ByBegin(const OccupancyMap::Extent& a, const OccupancyMap::Extent& b) {
  return a.begin < b.begin;
}

// The first extent that ends after `at` (extents sorted and disjoint, so ends are sorted too).
std::vector<OccupancyMap::Extent>::const_iterator FirstEndingAfter(
    const std::vector<OccupancyMap::Extent>& extents, uint64_t at) {
  return std::upper_bound(
      extents.begin(), extents.end(), at,
      [](uint64_t value, const OccupancyMap::Extent& e) { return value < e.end; });
}

}  // namespace

void OccupancyMap::Clear() {
  built_ = false;
  removed_ = 0;
  records_.clear();
  records_.shrink_to_fit();
  blocks_.clear();
  held_.clear();
  nodes_.clear();
  spares_.clear();
}

void OccupancyMap::Push(std::vector<Extent>* extents, uint32_t begin, uint64_t end) {
  extents->push_back(
      {begin, static_cast<uint32_t>(std::min(std::max<uint64_t>(end, begin), kLastOffset))});
}

void OccupancyMap::AddBlockUnsealed(uint32_t begin, uint64_t end, uint64_t held) {
  Push(&blocks_, begin, end);
  const uint64_t headEnd = uint64_t{begin} + sizeof(IndexBlock);
  Push(&held_, begin, std::min(std::max(held, headEnd), std::max(end, headEnd)));
}

void OccupancyMap::DropDoubtfulRecords(const LiveCheck& isLive) {
  // Blocks may claim extents that overlap one another: the largest end among the blocks that
  // begin before a point tells whether any of them reaches past it.
  std::vector<uint32_t> blockReach(blocks_.size());
  uint32_t reach = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    reach = std::max(reach, blocks_[i].end);
    blockReach[i] = reach;
  }
  auto overlapsBlock = [this, &blockReach](const Extent& r) {
    auto after = std::lower_bound(blocks_.begin(), blocks_.end(), Extent{r.end, r.end}, ByBegin);
    return after != blocks_.begin() &&
           blockReach[static_cast<size_t>(after - blocks_.begin()) - 1] > r.begin;
  };
  // In place: `kept` records stay, in order, with their claimed ends.
  size_t kept = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const Extent r = records_[i];
    const bool doubtful = (kept > 0 && records_[kept - 1].end > r.begin) ||
                          (i + 1 < records_.size() && r.end > records_[i + 1].begin) ||
                          overlapsBlock(r) || OverlapsNode(nodes_, r.begin, r.end, 0);
    if (doubtful && !isLive(r.begin)) continue;
    records_[kept++] = r;
  }
  records_.resize(kept);
}

void OccupancyMap::Seal(const LiveCheck& isLive) {
  auto sameBegin = [](const Extent& a, const Extent& b) { return a.begin == b.begin; };
  // The package fills the records in file order already.
  if (!std::is_sorted(records_.begin(), records_.end(), ByBegin)) {
    std::sort(records_.begin(), records_.end(), ByBegin);
  }
  records_.erase(std::unique(records_.begin(), records_.end(), sameBegin), records_.end());
  std::sort(blocks_.begin(), blocks_.end(), ByBegin);
  blocks_.erase(std::unique(blocks_.begin(), blocks_.end(), sameBegin), blocks_.end());
  std::sort(nodes_.begin(), nodes_.end());
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end()), nodes_.end());
  std::sort(spares_.begin(), spares_.end());
  spares_.erase(std::unique(spares_.begin(), spares_.end()), spares_.end());
  if (isLive) DropDoubtfulRecords(isLive);

  // A record is known by its name, a block or a node only by the link that leads to it: records
  // end where the next record begins, a node that reaches into a record or into the head or the
  // live places of a block is none (a damaged firstChild can lead into the block at 240), and a
  // block ends where the next thing of any kind begins (a block whose capacity was damaged, say).
  for (size_t i = 0; i + 1 < records_.size(); ++i) {
    records_[i].end = std::min(records_[i].end, records_[i + 1].begin);
  }
  // Held extents of blocks may overlap one another (a damaged next), and there are few of them.
  auto overlapsHeld = [this](uint64_t begin, uint64_t end) {
    return std::any_of(held_.begin(), held_.end(),
                       [begin, end](const Extent& e) { return e.begin < end && begin < e.end; });
  };
  nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                              [this, &overlapsHeld](uint32_t n) {
                                const uint64_t end = uint64_t{n} + sizeof(DirNode);
                                return Overlaps(records_, n, end, 0) || overlapsHeld(n, end);
                              }),
               nodes_.end());
  std::vector<Extent>().swap(held_);
  for (Extent& block : blocks_) {
    auto record = std::upper_bound(records_.begin(), records_.end(), block, ByBegin);
    if (record != records_.end()) block.end = std::min(block.end, record->begin);
    auto next = std::upper_bound(blocks_.begin(), blocks_.end(), block, ByBegin);
    if (next != blocks_.end()) block.end = std::min(block.end, next->begin);
    auto node = std::upper_bound(nodes_.begin(), nodes_.end(), block.begin);
    if (node != nodes_.end()) block.end = std::min(block.end, *node);
  }
  records_.shrink_to_fit();
  built_ = true;
}

void OccupancyMap::Insert(std::vector<Extent>* extents, Extent extent) {
  auto at = std::lower_bound(extents->begin(), extents->end(), extent, ByBegin);
  if (at != extents->end() && at->begin == extent.begin) {
    *at = extent;
    return;
  }
  if (extents->size() == extents->capacity()) {
    // A quarter more at a time keeps the spare room within 2 bytes per record.
    const size_t index = static_cast<size_t>(at - extents->begin());
    extents->reserve(extents->size() + extents->size() / 4 + 16);
    at = extents->begin() + static_cast<std::ptrdiff_t>(index);
  }
  extents->insert(at, extent);
}

void OccupancyMap::AddRecord(uint32_t begin, uint64_t end) {
  if (!built_) return;
  const Extent extent{begin, static_cast<uint32_t>(std::min(end, kLastOffset))};
  if (removed_ != 0) {
    auto at = std::lower_bound(records_.begin(), records_.end(), extent, ByBegin);
    const bool same = at != records_.end() && at->begin == begin;
    if (same && IsRemoved(*at)) --removed_;  // Insert puts the record over its mark
    // A mark inside the new extent would leave the ends out of order: the marks go first.
    auto next = same ? at + 1 : at;
    if (next != records_.end() && next->begin < extent.end && IsRemoved(*next)) {
      records_.erase(std::remove_if(records_.begin(), records_.end(), IsRemoved), records_.end());
      removed_ = 0;
    }
  }
  Insert(&records_, extent);
}

void OccupancyMap::RemoveRecord(uint32_t begin) {
  if (!built_) return;
  auto at = std::lower_bound(records_.begin(), records_.end(), Extent{begin, begin}, ByBegin);
  if (at == records_.end() || at->begin != begin || IsRemoved(*at)) return;
  // Erasing from the middle would move every later record: a delete in a package of 100,000
  // files would move hundreds of kilobytes. The record is marked removed in place instead (an
  // empty extent keeps the ends sorted), and the marks are swept out once they make an eighth of
  // the records, so that the sweeps cost each delete a few moves.
  at->end = at->begin;
  if (++removed_ * 8 > records_.size()) {
    records_.erase(std::remove_if(records_.begin(), records_.end(), IsRemoved), records_.end());
    removed_ = 0;
  }
}

void OccupancyMap::AddBlock(uint32_t begin, uint64_t end) {
  if (!built_) return;
  Insert(&blocks_, {begin, static_cast<uint32_t>(std::min(end, kLastOffset))});
}

void OccupancyMap::AddNode(uint32_t begin) {
  if (!built_) return;
  auto spare = std::lower_bound(spares_.begin(), spares_.end(), begin);
  if (spare != spares_.end() && *spare == begin) spares_.erase(spare);
  auto at = std::lower_bound(nodes_.begin(), nodes_.end(), begin);
  if (at == nodes_.end() || *at != begin) nodes_.insert(at, begin);
}

bool OccupancyMap::HasRecord(uint32_t begin) const {
  auto at = std::lower_bound(records_.begin(), records_.end(), Extent{begin, begin}, ByBegin);
  return at != records_.end() && at->begin == begin && !IsRemoved(*at);
}

bool OccupancyMap::HasNode(uint32_t begin) const {
  return std::binary_search(nodes_.begin(), nodes_.end(), begin);
}

bool OccupancyMap::Overlaps(const std::vector<Extent>& extents, uint64_t begin, uint64_t end,
                            uint32_t except) {
  for (auto it = FirstEndingAfter(extents, begin); it != extents.end() && it->begin < end; ++it) {
    if (IsRemoved(*it)) continue;
    if (it->begin != except || except == 0) return true;
  }
  return false;
}

bool OccupancyMap::OverlapsNode(const std::vector<uint32_t>& nodes, uint64_t begin, uint64_t end,
                                uint32_t except) {
  // Nodes are 236 bytes: the first that could reach `begin` starts after begin - 236. Spare nodes
  // may overlap each other (a damaged nextFreeDir), so every one that starts before `end` counts.
  auto node = std::upper_bound(nodes.begin(), nodes.end(), begin, [](uint64_t value, uint32_t n) {
    return value < uint64_t{n} + sizeof(DirNode);
  });
  for (; node != nodes.end() && *node < end; ++node) {
    if (*node != except || except == 0) return true;
  }
  return false;
}

bool OccupancyMap::IsClear(uint64_t begin, uint64_t end, uint32_t except,
                           uint32_t exceptSpare) const {
  if (begin < kHeaderSize || end < begin || end > kLastOffset) return false;
  return !Overlaps(records_, begin, end, except) && !Overlaps(blocks_, begin, end, 0) &&
         !OverlapsNode(nodes_, begin, end, 0) && !OverlapsNode(spares_, begin, end, exceptSpare);
}

bool OccupancyMap::IsBlockHead(uint32_t block) const {
  const uint64_t headEnd = uint64_t{block} + sizeof(IndexBlock);
  return std::binary_search(blocks_.begin(), blocks_.end(), Extent{block, block}, ByBegin) &&
         !Overlaps(records_, block, headEnd, 0) && !OverlapsNode(nodes_, block, headEnd, 0);
}

bool OccupancyMap::InsideBlock(uint32_t block, uint64_t begin, uint64_t end) const {
  auto at = std::lower_bound(blocks_.begin(), blocks_.end(), Extent{block, block}, ByBegin);
  return at != blocks_.end() && at->begin == block && IsBlockHead(block) &&
         begin >= uint64_t{block} + sizeof(IndexBlock) && end <= at->end && begin <= end;
}

size_t OccupancyMap::MemoryBytes() const {
  return records_.capacity() * sizeof(Extent) +
         (blocks_.capacity() + held_.capacity()) * sizeof(Extent) +
         (nodes_.capacity() + spares_.capacity()) * sizeof(uint32_t);
}

}  // namespace VFS

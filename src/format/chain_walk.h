// chain_walk.h - the bounded walk along a chain of records linked by offsets (the index chain
// from 240, the free-slot list).
//
// A chain in a damaged package can loop back or run on through garbage, so every walk ends at a
// 0 link, at an offset it has visited before, or once it has visited as many records as the file
// can hold: a longer chain must revisit one.
#ifndef VFS_FORMAT_CHAIN_WALK_H_
#define VFS_FORMAT_CHAIN_WALK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VFS {

// The offsets a walk has visited: open addressing over offsets, 0 marking a free place (a walk
// never visits 0). A walk adds one offset per record it reads, and a node allocated for each, as
// a standard set makes, costs as much as loading a small block's entries. The places are chosen
// by a hash seeded once per process, so that the offsets of a crafted chain cannot be picked to
// crowd one run of places; the set is at most half full.
class VisitedOffsets {
 public:
  // Adds `offset` (not 0); false when it was there already.
  bool Insert(uint32_t offset) {
    if ((size_ + 1) * 2 > places_.size()) Grow();
    const size_t mask = places_.size() - 1;
    for (size_t i = PlaceOf(offset);; i = (i + 1) & mask) {
      if (places_[i] == offset) return false;
      if (places_[i] == 0) {
        places_[i] = offset;
        ++size_;
        return true;
      }
    }
  }
  size_t size() const { return size_; }

 private:
  static uint64_t Seed() {
    static const uint64_t seed = [] {
      static const int anchor = 0;
      return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             reinterpret_cast<uintptr_t>(&anchor);
    }();
    return seed;
  }
  size_t PlaceOf(uint32_t offset) const {
    uint64_t x = offset ^ seed_;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<size_t>(x >> (64 - bits_));
  }
  void Grow() {
    bits_ = places_.empty() ? 5 : bits_ + 1;
    std::vector<uint32_t> old(size_t{1} << bits_, 0);
    old.swap(places_);
    size_ = 0;
    for (uint32_t offset : old) {
      if (offset != 0) Insert(offset);
    }
  }

  std::vector<uint32_t> places_;  // 2^bits_ of them, or none before the first offset
  unsigned bits_ = 0;
  size_t size_ = 0;
  uint64_t seed_ = Seed();
};

class ChainWalk {
 public:
  // A walk from `start` over records of `recordSize` bytes in a file of `fileSize` bytes.
  ChainWalk(uint32_t start, uint64_t fileSize, size_t recordSize)
      : next_(start), maxRecords_(fileSize / recordSize + 1) {}

  // The offset to visit next, into `*at`; false when the walk has ended.
  bool Next(uint32_t* at) {
    if (next_ == 0 || visited_.size() >= maxRecords_) return false;
    revisited_ = !visited_.Insert(next_);
    if (revisited_) return false;
    *at = next_;
    return true;
  }
  // The link read at the offset that Next gave last: where the walk goes on.
  void Follow(uint32_t link) { next_ = link; }
  // Whether the walk ended at an offset it had visited before.
  bool revisited() const { return revisited_; }

 private:
  uint32_t next_;
  uint64_t maxRecords_;
  VisitedOffsets visited_;
  bool revisited_ = false;
};

}  // namespace VFS

#endif  // VFS_FORMAT_CHAIN_WALK_H_

// chain_walk.h - the bounded walk along a chain of records linked by offsets (the index chain
// from 240, the free-slot list).
//
// A chain in a damaged package can loop back or run on through garbage, so every walk ends at a
// 0 link, at an offset it has visited before, or once it has visited as many records as the file
// can hold: a longer chain must revisit one.
#ifndef VFS_PACKAGE_CHAIN_WALK_H_
#define VFS_PACKAGE_CHAIN_WALK_H_

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace VFS {

class ChainWalk {
 public:
  // A walk from `start` over records of `recordSize` bytes in a file of `fileSize` bytes.
  ChainWalk(uint32_t start, uint64_t fileSize, size_t recordSize)
      : next_(start), maxRecords_(fileSize / recordSize + 1) {}

  // The offset to visit next, into `*at`; false when the walk has ended.
  bool Next(uint32_t* at) {
    if (next_ == 0 || visited_.size() >= maxRecords_) return false;
    revisited_ = !visited_.insert(next_).second;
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
  std::unordered_set<uint32_t> visited_;
  bool revisited_ = false;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_CHAIN_WALK_H_

// free_slot_list.cc - the free-slot list: first-fit search, taking a slot off the list, putting a
// slot back at the head. A slot that an open handle holds is never taken (held_slots.h).
#include "edit/free_slot_list.h"

#include <iterator>
#include <map>

#include "format/chain_walk.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "platform/env.h"

namespace VFS {

namespace {

// The extents [begin, end) of the free slots met so far along one walk, pairwise disjoint.
using SlotExtents = std::map<uint32_t, uint64_t>;

// Whether [begin, end) overlaps a slot in `met`: since those are disjoint, only the last one that
// begins before `end` can reach into it.
bool OverlapsMet(const SlotExtents& met, uint64_t begin, uint64_t end) {
  const auto after = end > UINT32_MAX ? met.end() : met.lower_bound(static_cast<uint32_t>(end));
  return after != met.begin() && std::prev(after)->second > begin;
}

}  // namespace

uint32_t FreeSlotList::Find(uint32_t from, uint32_t size, SpaceBlock* node, uint32_t* lastRead) {
  if (lastRead != nullptr) *lastRead = 0;
  const uint64_t fileSize = fileSize_;
  // The first index block always lies at 240; a damaged link into it or into the header must not
  // hand out a "slot" whose data would overwrite index entries.
  IndexBlock first{};
  ReadRecord(file_, kIndexStart, &first);
  const uint64_t firstBlockEnd =
      kIndexStart + sizeof(IndexBlock) + uint64_t{first.capacity} * sizeof(IndexEntry);
  // Free slots do not overlap one another: a slot that overlaps one met earlier on the walk has a
  // damaged capacity or a damaged link, and taking it would hand out the same bytes twice or write
  // a neighbour's links into the new data.
  SlotExtents met;
  ChainWalk walk(from, fileSize, sizeof(SpaceBlock));
  uint32_t before = 0;  // the node the walk came from
  for (uint32_t at = 0; walk.Next(&at);) {
    if (at < firstBlockEnd) return 0;
    SpaceBlock read{};
    if (!ReadRecord(file_, at, &read)) return 0;
    const uint64_t end = uint64_t{at} + kSlotOverhead + read.capacity;
    // A slot that does not lie wholly inside the file is no free space.
    if (end > fileSize) return 0;
    // Nor is one that overlaps a stored file, an index block or a directory node: the add would
    // write its record and data over them.
    if (!checks_.usable(at, read.capacity) || OverlapsMet(met, at, end)) return 0;
    met.emplace(at, end);
    *node = read;
    if (lastRead != nullptr) *lastRead = at;
    // A slot that an open handle holds is passed over as one too small (held_slots.h); the walk
    // goes on from it, so the checks of its next node are those of the walk itself.
    if (node->capacity >= size && !checks_.held(at)) {
      // Taking the slot rewrites the next node's prevFree: that node must lie outside the slot
      // (where the data and any split-off remainder go) and outside every slot met before it.
      SpaceBlock next{};
      if (node->nextFree != 0 &&
          (!ReadRecord(file_, node->nextFree, &next) ||
           !checks_.usable(node->nextFree, next.capacity) ||
           OverlapsMet(met, node->nextFree,
                       uint64_t{node->nextFree} + kSlotOverhead + next.capacity))) {
        return 0;
      }
      // Taking the slot relinks the node that leads to it along the list. A prevFree that a delete
      // or an add stopped half-way left stale (naming a slot that is no longer on the list, or
      // claiming a predecessor for the head) would make the unlink write elsewhere and leave the
      // list leading into the slot once a file lives there.
      node->prevFree = before;
      return at;
    }
    before = at;
    walk.Follow(node->nextFree);
  }
  return 0;
}

bool FreeSlotList::Take(SpaceBlock* node, uint32_t size, uint32_t slot) {
  SpaceBlock prev{};
  SpaceBlock next{};
  if (node->prevFree != 0 && !ReadRecord(file_, node->prevFree, &prev)) return false;
  if (node->nextFree != 0 && !ReadRecord(file_, node->nextFree, &next)) return false;
  if (!Unlink(*node, &prev, &next)) return false;
  // Find chose the slot because capacity >= size.
  const uint32_t spare = node->capacity - size;
  if (spare >= kSplitThreshold) {
    // The remainder starts right after the taken slot's data and can hold at least 1024 bytes.
    node->capacity = size;
    SpaceBlock rest{};
    rest.flag = 0;
    rest.capacity = spare - kSlotOverhead;
    if (!Push(&rest, slot + kSlotOverhead + size)) return false;
  }
  // The taken slot's SpaceBlock is the free node as it stood (links included, never read again);
  // the caller then writes the record over the node's old place at `slot`.
  return WriteRecord(file_, slot + sizeof(FileRecord), *node);
}

bool FreeSlotList::Unlink(const SpaceBlock& node, SpaceBlock* prev, SpaceBlock* next) {
  // The header copy follows the file only once the writes it relies on are done: after a failed
  // write it must not name a node whose links were never written.
  if (node.prevFree != 0) {
    prev->nextFree = node.nextFree;
    if (!Barrier() || !WriteRecord(file_, node.prevFree, *prev)) return false;
  }
  if (node.nextFree != 0) {
    next->prevFree = node.prevFree;
    if (!Barrier() || !WriteRecord(file_, node.nextFree, *next)) return false;
  }
  if (node.prevFree == 0) *head_ = node.nextFree;
  return true;
}

bool FreeSlotList::Push(SpaceBlock* node, uint32_t offset) {
  if (*head_ != 0) {
    node->nextFree = *head_;
    SpaceBlock head{};
    // A head that cannot be read would be rewritten as zeros, losing its capacity and its link.
    const bool inFile = uint64_t{*head_} + sizeof(SpaceBlock) <= fileSize_;
    if (inFile && !ReadRecord(file_, *head_, &head)) return false;
    if (inFile && checks_.usable(*head_, head.capacity)) {
      head.prevFree = offset;
      if (!Barrier() || !WriteRecord(file_, *head_, head)) return false;
    } else {
      node->nextFree = 0;  // the rest of a damaged list is given up, not written through
    }
  }
  node->prevFree = 0;
  // The new node lies where nothing links to any more or yet (a slot the caller unlinked and
  // synced, a remainder inside a slot just taken): it needs no sync before it.
  if (!WriteRecord(file_, offset, *node)) return false;
  *head_ = offset;
  return true;
}

}  // namespace VFS

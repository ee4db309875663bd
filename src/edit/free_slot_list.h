// free_slot_list.h - the free-slot list of a package file: first-fit search, taking a slot off the
// list (splitting off a large remainder), putting a slot back at the head, and the plain walk along
// it for a caller that only looks.
//
// The list lives only in the package file, doubly linked through the SpaceBlock at the start of
// every free slot; its head is the header copy's freeSpaceHead (header_copy.h), which the list
// changes in memory only (the calling add or delete writes the header when it finishes). The list
// is a shortcut to reusable space and nothing more: a node that is not usable free space is never
// written through, and the add appends instead. Whether a slot is usable free space, and whether an
// open handle holds it, the package decides from its other parts (link_checks.cc, held_slots.h) and
// hands the list as Checks.
//
// A FreeSlotList is made for the calls at hand (PackageEditor::FreeSlots) and is not kept: the
// package's file changes when it is reopened.
#ifndef VFS_EDIT_FREE_SLOT_LIST_H_
#define VFS_EDIT_FREE_SLOT_LIST_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "format/records.h"
#include "platform/env.h"

namespace VFS {

class FreeSlotList {
 public:
  struct Checks {
    // Whether the slot of `capacity` data bytes at `offset` is usable free space: wholly inside the
    // file, after the header, overlapping nothing live.
    std::function<bool(uint32_t offset, uint32_t capacity)> usable;
    // Whether an open handle holds the slot at `offset`.
    std::function<bool(uint32_t offset)> held;
    // The sync before a write through a link of the list (PackageEditor::Barrier); false when it
    // failed.
    std::function<bool()> barrier;
  };

  // The list in `file`, of `fileSize` bytes, whose head is `*head`.
  FreeSlotList(platform::File* file, uint64_t fileSize, uint32_t* head, Checks checks)
      : file_(file), fileSize_(fileSize), head_(head), checks_(std::move(checks)) {}

  // First fit along the list from `from`: the offset of the first free slot whose capacity is at
  // least `size`, or 0 (end of the list, a node met a second time, or a node that cannot be read
  // whole). `node` holds the last node read whole (its offset in `lastRead`, 0 for none); for a
  // slot found, its prevFree is the node the walk came from (0 for the head), whatever the file
  // holds there. The walk also ends, with 0, at a node whose slot is not usable free space, and at
  // a slot whose nextFree names no usable free slot, since taking it would rewrite that node. A
  // held slot is passed over as one too small: the walk goes on to its nextFree, and a slot found
  // after it has the held slot as its prevFree.
  uint32_t Find(uint32_t from, uint32_t size, SpaceBlock* node, uint32_t* lastRead);
  // Takes the slot at `slot`, whose node Find filled into `node`, off the list, splits off the
  // spare capacity as a new free slot behind `size` data bytes when it is at least
  // kSplitThreshold, and writes `node` as the slot's SpaceBlock at slot + 228.
  bool Take(SpaceBlock* node, uint32_t size, uint32_t slot);
  // Links the neighbours of `node` to each other (`prev`, `next`: copies of the nodes at
  // node.prevFree and node.nextFree), or moves the head on when `node` is the head.
  bool Unlink(const SpaceBlock& node, SpaceBlock* prev, SpaceBlock* next);
  // Puts `node` (flag and capacity set, the rest 0) at `offset` as the new head of the list. An old
  // head that is no usable free slot is left as it is and dropped from the list (the new node's
  // nextFree stays 0): rewriting its prevFree could land in a stored file.
  bool Push(SpaceBlock* node, uint32_t offset);

 private:
  bool Barrier() const { return !checks_.barrier || checks_.barrier(); }

  platform::File* file_;
  uint64_t fileSize_;
  uint32_t* head_;
  Checks checks_;
};

}  // namespace VFS

#endif  // VFS_EDIT_FREE_SLOT_LIST_H_

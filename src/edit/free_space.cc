// free_space.cc - the package's free-slot list: the list of its current file (free_slot_list.h),
// headed by the header copy's freeSpaceHead and checked against what the package knows of the file:
// the occupancy map (link_checks.cc) and the slots that open handles hold (held_slots.h).
#include <utility>

#include "edit/free_slot_list.h"
#include "edit/package_editor.h"

namespace VFS {

FreeSlotList PackageEditor::FreeSlots() {
  FreeSlotList::Checks checks;
  checks.usable = [this](uint32_t offset, uint32_t capacity) {
    return FreeSlotIsUsable(offset, capacity);
  };
  checks.held = [this](uint32_t offset) { return package_.SlotHeld(offset); };
  checks.barrier = [this] { return Barrier(); };
  // The size the add or delete knows (FileSize), rather than the system asked again.
  return FreeSlotList(package_.file_.get(), package_.FileSize(), &package_.header_.freeSpaceHead(),
                      std::move(checks));
}

uint32_t PackageEditor::FindFreeSlot(uint32_t head, uint32_t size, SpaceBlock* node,
                                     uint32_t* lastRead) {
  return FreeSlots().Find(head, size, node, lastRead);
}

bool PackageEditor::TakeFreeSlot(SpaceBlock* node, uint32_t size, uint32_t slot) {
  return FreeSlots().Take(node, size, slot);
}

bool PackageEditor::UnlinkFreeSlot(const SpaceBlock& node, SpaceBlock* prev, SpaceBlock* next) {
  return FreeSlots().Unlink(node, prev, next);
}

bool PackageEditor::PushFree(SpaceBlock* node, uint32_t offset) {
  return FreeSlots().Push(node, offset);
}

}  // namespace VFS

// held_slots.cc - the table of held slots, a handle's holds in it, and the package's calls on it.
#include "package/held_slots.h"

#include "package/package.h"

namespace VFS {

void HeldSlots::Hold(uint32_t slot) {
  Shard& shard = shards_[ShardOf(slot)];
  std::lock_guard<std::mutex> lock(shard.mutex);
  for (Entry& entry : shard.entries) {
    if (entry.slot == slot) {
      ++entry.count;
      return;
    }
  }
  shard.entries.push_back({slot, 1});
}

void HeldSlots::Release(uint32_t slot) {
  Shard& shard = shards_[ShardOf(slot)];
  std::lock_guard<std::mutex> lock(shard.mutex);
  for (Entry& entry : shard.entries) {
    if (entry.slot != slot) continue;
    if (--entry.count == 0) {
      entry = shard.entries.back();
      shard.entries.pop_back();
    }
    return;
  }
}

uint32_t HeldSlots::Holds(uint32_t slot) const {
  const Shard& shard = shards_[ShardOf(slot)];
  std::lock_guard<std::mutex> lock(shard.mutex);
  for (const Entry& entry : shard.entries) {
    if (entry.slot == slot) return entry.count;
  }
  return 0;
}

void SlotHold::Take(const std::shared_ptr<HeldSlots>& table, uint32_t first, uint32_t second) {
  Release();
  if (table == nullptr) return;
  if (table_ != table) table_ = table;
  slots_[0] = first;
  slots_[1] = second;
  for (uint32_t slot : slots_) {
    if (slot != 0) table_->Hold(slot);
  }
}

void SlotHold::Release() {
  for (uint32_t& slot : slots_) {
    if (slot != 0) table_->Release(slot);
    slot = 0;
  }
}

void Package::HoldSlot(uint32_t recordOffset) { held_->Hold(recordOffset); }

void Package::ReleaseSlot(uint32_t recordOffset) { held_->Release(recordOffset); }

bool Package::SlotHeld(uint32_t recordOffset) const { return held_->Holds(recordOffset) != 0; }

void Package::HoldForHandle(const OpenedSlot& slot, SlotHold* hold) {
  hold->Take(held_, slot.dataStart - kSlotOverhead, slot.record.nextInDir);
}

}  // namespace VFS

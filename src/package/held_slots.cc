// held_slots.cc - the table of held slots, a handle's holds in it, and the package's calls on it.
#include "package/held_slots.h"

#include "package/package.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

size_t HeldSlots::Hold(uint32_t slot) {
  const size_t number = platform::ThreadNumber() % kShards;
  Shard& shard = shards_[number];
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  for (Entry& entry : shard.entries) {
    if (entry.slot == slot) {
      ++entry.count;
      return number;
    }
  }
  shard.entries.push_back({slot, 1});
  return number;
}

namespace {

// Takes one hold of `slot` out of `entries`; false when they hold none.
template <typename Entries>
bool TakeOne(Entries& entries, uint32_t slot) {
  for (auto& entry : entries) {
    if (entry.slot != slot) continue;
    if (--entry.count == 0) {
      entry = entries.back();
      entries.pop_back();
    }
    return true;
  }
  return false;
}

}  // namespace

void HeldSlots::Release(uint32_t slot, size_t number) {
  Shard& shard = shards_[number % kShards];
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  TakeOne(shard.entries, slot);
}

void HeldSlots::Release(uint32_t slot) {
  for (size_t i = 0; i < kShards; ++i) {
    Shard& shard = shards_[(platform::ThreadNumber() + i) % kShards];
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    if (TakeOne(shard.entries, slot)) return;
  }
}

uint32_t HeldSlots::Holds(uint32_t slot) const {
  uint32_t holds = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    for (const Entry& entry : shard.entries) {
      if (entry.slot == slot) holds += entry.count;
    }
  }
  return holds;
}

void SlotHold::Take(const std::shared_ptr<HeldSlots>& table, uint32_t first, uint32_t second) {
  Release();
  if (table == nullptr) return;
  if (table_ != table) table_ = table;
  slots_[0] = first;
  slots_[1] = second;
  for (size_t i = 0; i < 2; ++i) {
    if (slots_[i] != 0) shards_[i] = table_->Hold(slots_[i]);
  }
}

void SlotHold::Release() {
  for (size_t i = 0; i < 2; ++i) {
    if (slots_[i] != 0) table_->Release(slots_[i], shards_[i]);
    slots_[i] = 0;
  }
}

void Package::HoldSlot(uint32_t recordOffset) { held_->Hold(recordOffset); }

void Package::ReleaseSlot(uint32_t recordOffset) { held_->Release(recordOffset); }

bool Package::SlotHeld(uint32_t recordOffset) const { return held_->Holds(recordOffset) != 0; }

void Package::HoldForHandle(const OpenedSlot& slot, SlotHold* hold) {
  hold->Take(held_, slot.dataStart - kSlotOverhead, slot.record.nextInDir);
}

void Package::HoldForStream(uint32_t recordOffset, SlotHold* hold) {
  hold->Take(held_, recordOffset, 0);
}

}  // namespace VFS

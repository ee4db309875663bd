// held_slots.cc - the table of held slots, a handle's holds in it, and the package's calls on it.
#include "package/held_slots.h"

#include <utility>

#include "package/package.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

size_t HeldSlots::Home(uint32_t slot, size_t size) {
  // Fibonacci hashing: record offsets lie a record apart or more, so their low bits repeat; the
  // product's high bits spread them over the table.
  const uint64_t mixed = uint64_t{slot} * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> 32) & (size - 1);
}

size_t HeldSlots::Find(const Shard& shard, uint32_t slot) {
  const size_t mask = shard.places.size() - 1;
  for (size_t at = Home(slot, shard.places.size());; at = (at + 1) & mask) {
    ++shard.probes;
    const Entry& entry = shard.places[at];
    if (entry.count == 0 || entry.slot == slot) return at;
  }
}

void HeldSlots::Grow(Shard& shard) {
  std::vector<Entry> old(shard.places.empty() ? 16 : shard.places.size() * 2, Entry{0, 0});
  old.swap(shard.places);
  for (const Entry& entry : old) {
    if (entry.count != 0) shard.places[Find(shard, entry.slot)] = entry;
  }
}

bool HeldSlots::TakeOne(Shard& shard, uint32_t slot) {
  if (shard.used == 0) return false;
  size_t gap = Find(shard, slot);
  Entry& found = shard.places[gap];
  if (found.count == 0) return false;
  if (--found.count != 0) return true;
  --shard.used;
  // Closes the gap: every entry after it up to the next empty place that would search through
  // the gap moves into it, so that no search stops short of an entry.
  const size_t mask = shard.places.size() - 1;
  for (size_t at = (gap + 1) & mask; shard.places[at].count != 0; at = (at + 1) & mask) {
    const size_t home = Home(shard.places[at].slot, shard.places.size());
    // Whether `home` lies cyclically in (gap, at]: then the entry is found without the gap.
    const bool reachable = gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
    if (reachable) continue;
    shard.places[gap] = shard.places[at];
    shard.places[at] = Entry{0, 0};
    gap = at;
  }
  return true;
}

void HeldSlots::Prefetch(const Shard& shard, uint32_t slot) {
  __builtin_prefetch(&shard.places[Home(slot, shard.places.size())]);
}

void HeldSlots::AddOne(Shard& shard, uint32_t slot) {
  Entry& entry = shard.places[Find(shard, slot)];
  if (entry.count == 0) {
    entry.slot = slot;
    ++shard.used;
  }
  ++entry.count;
}

size_t HeldSlots::Hold(uint32_t slot) { return HoldBoth({slot, 0}); }

void HeldSlots::Release(uint32_t slot, size_t number) { ReleaseBoth({slot, 0}, number); }

size_t HeldSlots::HoldBoth(const uint32_t (&slots)[2]) {
  const size_t number = platform::ThreadNumber() % kShards;
  Shard& shard = shards_[number];
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  while ((shard.used + 2) * 2 > shard.places.size()) Grow(shard);
  for (uint32_t slot : slots) {
    if (slot != 0) Prefetch(shard, slot);
  }
  for (uint32_t slot : slots) {
    if (slot != 0) AddOne(shard, slot);
  }
  return number;
}

void HeldSlots::ReleaseBoth(const uint32_t (&slots)[2], size_t number) {
  Shard& shard = shards_[number % kShards];
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  if (shard.used == 0) return;
  for (uint32_t slot : slots) {
    if (slot != 0) Prefetch(shard, slot);
  }
  for (uint32_t slot : slots) {
    if (slot != 0) TakeOne(shard, slot);
  }
}

void HeldSlots::Release(uint32_t slot) {
  for (size_t i = 0; i < kShards; ++i) {
    Shard& shard = shards_[(platform::ThreadNumber() + i) % kShards];
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    if (TakeOne(shard, slot)) return;
  }
}

uint32_t HeldSlots::Holds(uint32_t slot) const {
  uint32_t holds = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    if (shard.used != 0) holds += shard.places[Find(shard, slot)].count;
  }
  return holds;
}

uint64_t HeldSlots::probes() const {
  uint64_t probes = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    probes += shard.probes;
  }
  return probes;
}

void SlotHold::Take(const std::shared_ptr<HeldSlots>& table, uint32_t first, uint32_t second) {
  Release();
  if (table == nullptr) return;
  if (table_ != table) table_ = table;
  slots_[0] = first;
  slots_[1] = second;
  if (first != 0 || second != 0) shard_ = table_->HoldBoth(slots_);
}

void SlotHold::Release() {
  if (slots_[0] != 0 || slots_[1] != 0) table_->ReleaseBoth(slots_, shard_);
  slots_[0] = 0;
  slots_[1] = 0;
}

}  // namespace VFS

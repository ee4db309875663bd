// entry_index.cc - open addressing with linear probing and backward-shift deletion.
#include "package/entry_index.h"

#include <chrono>
#include <cstring>

namespace VFS {

namespace {

__extension__ typedef unsigned __int128 Uint128;

bool IsZero(const EntryKey& key) {
  for (uint8_t b : key) {
    if (b != 0) return false;
  }
  return true;
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t ProcessSeed() {
  static const uint64_t seed =
      Mix(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          reinterpret_cast<uintptr_t>(&seed));
  return seed;
}

}  // namespace

size_t EntryIndex::Home(const EntryKey& key) const {
  uint64_t lo, hi;
  std::memcpy(&lo, key.data(), 8);
  std::memcpy(&hi, key.data() + 8, 8);
  uint64_t h = Mix(lo ^ ProcessSeed()) ^ Mix(hi + ProcessSeed());
  // Maps h onto [0, size) without a division.
  return static_cast<size_t>((static_cast<Uint128>(h) * slots_.size()) >> 64);
}

size_t EntryIndex::Locate(const EntryKey& key) const {
  size_t i = Home(key);
  while (!IsZero(slots_[i].key) && slots_[i].key != key) {
    if (++i == slots_.size()) i = 0;
  }
  return i;
}

void EntryIndex::Set(const EntryKey& key, uint32_t recordOffset) {
  if (IsZero(key)) {
    hasZeroKey_ = true;
    zeroKeyOffset_ = recordOffset;
    return;
  }
  if ((count_ + 1) * 5 > slots_.size() * 4) Grow();
  Slot& slot = slots_[Locate(key)];
  if (IsZero(slot.key)) {
    slot.key = key;
    ++count_;
  }
  slot.offset = recordOffset;
}

bool EntryIndex::Find(const EntryKey& key, uint32_t* recordOffset) const {
  if (IsZero(key)) {
    if (hasZeroKey_ && recordOffset) *recordOffset = zeroKeyOffset_;
    return hasZeroKey_;
  }
  if (count_ == 0) return false;
  const Slot& slot = slots_[Locate(key)];
  if (IsZero(slot.key)) return false;
  if (recordOffset) *recordOffset = slot.offset;
  return true;
}

bool EntryIndex::Erase(const EntryKey& key) {
  if (IsZero(key)) {
    bool had = hasZeroKey_;
    hasZeroKey_ = false;
    zeroKeyOffset_ = 0;
    return had;
  }
  if (count_ == 0) return false;
  size_t hole = Locate(key);
  if (IsZero(slots_[hole].key)) return false;
  // Backward shift: pull later members of the probe run into the hole when their home lies at or
  // before it (cyclically), so that no tombstones are needed.
  size_t i = hole;
  for (;;) {
    if (++i == slots_.size()) i = 0;
    if (IsZero(slots_[i].key)) break;
    size_t home = Home(slots_[i].key);
    bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (movable) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = Slot{};
  --count_;
  return true;
}

void EntryIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  count_ = 0;
  hasZeroKey_ = false;
  zeroKeyOffset_ = 0;
}

void EntryIndex::Grow() { Rehash(slots_.size() < 16 ? 16 : slots_.size() + slots_.size() / 2); }

void EntryIndex::Reserve(size_t entries) {
  // Room for `entries` without growing: at most 4/5 full once they are in.
  size_t capacity = entries + entries / 4 + 1;
  if (capacity > slots_.size()) Rehash(capacity);
}

void EntryIndex::Rehash(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (!IsZero(s.key)) slots_[Locate(s.key)] = s;
  }
}

}  // namespace VFS

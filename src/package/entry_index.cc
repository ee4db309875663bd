// entry_index.cc - open addressing with linear probing and backward-shift deletion.
#include "package/entry_index.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/fresh_memory.h"

namespace VFS {

namespace {

__extension__ typedef unsigned __int128 Uint128;

// The key as two 64-bit words, read in place.
struct Words {
  uint64_t lo;
  uint64_t hi;
};

Words WordsOf(const EntryKey& key) {
  Words w;
  std::memcpy(&w.lo, key.data(), 8);
  std::memcpy(&w.hi, key.data() + 8, 8);
  return w;
}

bool IsZero(const EntryKey& key) {
  const Words w = WordsOf(key);
  return (w.lo | w.hi) == 0;
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

struct Seeds {
  uint64_t lo;
  uint64_t hi;
};

const Seeds& ProcessSeeds() {
  static const Seeds seeds = [] {
    static const int anchor = 0;
    const uint64_t base =
        Mix(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<uintptr_t>(&anchor));
    return Seeds{base, Mix(base + 0x9e3779b97f4a7c15ULL)};
  }();
  return seeds;
}

// Digests are uniform already, so one seeded multiply of the key's two words, folded, spreads
// them; the seeds keep keys chosen for a crafted package from sharing a home.
uint64_t HashWith(const Seeds& seeds, const Words& w) {
  const Uint128 product = static_cast<Uint128>(w.lo ^ seeds.lo) * (w.hi ^ seeds.hi);
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The slot that a key of hash `hash` starts from in a table of `slots`: the hash mapped onto
// [0, slots) without a division.
size_t HomeOf(uint64_t hash, size_t slots) {
  return static_cast<size_t>((static_cast<Uint128>(hash) * slots) >> 64);
}

}  // namespace

size_t EntryIndex::Home(const EntryKey& key) const {
  return HomeOf(HashWith(ProcessSeeds(), WordsOf(key)), slots_.size());
}

size_t EntryIndex::Locate(const EntryKey& key) const { return LocateFrom(Home(key), key); }

size_t EntryIndex::LocateFrom(size_t home, const EntryKey& key) const {
  const Words want = WordsOf(key);
  const size_t n = slots_.size();
  const Slot* slots = slots_.data();
  size_t i = home;
  for (;;) {
    const Words have = WordsOf(slots[i].key);
    if ((have.lo == want.lo && have.hi == want.hi) || (have.lo | have.hi) == 0) return i;
    if (++i == n) i = 0;
  }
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

void EntryIndex::SetAll(const Entry* entries, size_t count) {
  if (count == 0) return;
  // Batch after batch into a table reserved too small (the count a load was told to expect was
  // low): it grows by half at least, as Set grows it, so that batches do not rehash it each time.
  const size_t needed = CapacityFor(size() + count);
  if (needed > slots_.size()) Rehash(std::max(needed, slots_.size() + slots_.size() / 2));
  // Homes are worked out kAhead entries before their insert and their slots prefetched (the line
  // of the home and the next one: an insert passes two slots on average, and a 20-byte slot may
  // straddle two lines); a ring of kAhead homes carries them to the insert. The seeds and the
  // table's size are read once for the batch: a call per key to Home, with the check that the seeds
  // are made, costs a fifth of the load.
  const Seeds seeds = ProcessSeeds();
  const size_t slots = slots_.size();
  const Slot* const table = slots_.data();
  constexpr size_t kAhead = 16;
  size_t homes[kAhead];
  const size_t primed = count < kAhead ? count : kAhead;
  for (size_t i = 0; i < primed; ++i) {
    homes[i] = HomeOf(HashWith(seeds, WordsOf(entries[i].key)), slots);
    __builtin_prefetch(table + homes[i], 1);
    __builtin_prefetch(reinterpret_cast<const char*>(table + homes[i]) + 64, 1);
  }
  for (size_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    const size_t home = homes[i % kAhead];
    if (i + kAhead < count) {
      const size_t ahead = HomeOf(HashWith(seeds, WordsOf(entries[i + kAhead].key)), slots);
      homes[i % kAhead] = ahead;
      __builtin_prefetch(table + ahead, 1);
      __builtin_prefetch(reinterpret_cast<const char*>(table + ahead) + 64, 1);
    }
    if (IsZero(entry.key)) {
      hasZeroKey_ = true;
      zeroKeyOffset_ = entry.offset;
      continue;
    }
    Slot& slot = slots_[LocateFrom(home, entry.key)];
    if (IsZero(slot.key)) {
      slot.key = entry.key;
      ++count_;
    }
    slot.offset = entry.offset;
  }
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

size_t EntryIndex::CapacityFor(size_t entries) {
  // 2/3 full once they are in (30 bytes per entry). A walk for an absent key then passes about 5
  // slots where a table 4/5 full makes it pass 13, and loading inserts pass fewer too. A table
  // loaded this way and the occupancy map of the writes (at most 10 bytes per record) keep within
  // 40 bytes per entry; a table grown by adds since may stand fuller or emptier (up to 37.5 bytes
  // per entry just after it grew).
  return entries + entries / 2 + 1;
}

void EntryIndex::Reserve(size_t entries) {
  // Room for `entries` without growing.
  const size_t capacity = CapacityFor(entries);
  if (capacity > slots_.size()) Rehash(capacity);
}

void EntryIndex::Fit() {
  // Within what growing leaves (37.5 bytes per entry) the table is kept: moving it would touch a
  // fresh table's worth of memory to save little.
  const size_t capacity = CapacityFor(size());
  if (slots_.size() > capacity + capacity / 4) Rehash(count_ == 0 ? 0 : capacity);
}

void EntryIndex::Rehash(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  // A large table is mostly memory fresh from the system; it is mapped in one go, before it is
  // cleared, rather than one fault per page as the clearing reaches it.
  constexpr size_t kMapAtOnce = 64 * 1024;
  if (capacity * sizeof(Slot) >= kMapAtOnce) {
    slots_.reserve(capacity);
    platform::MapForWriting(slots_.data(), capacity * sizeof(Slot));
  }
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (!IsZero(s.key)) slots_[Locate(s.key)] = s;
  }
}

}  // namespace VFS

// held_slots.h - the slots that open handles hold, so that no add reuses them while a handle may
// still read them.
//
// A slot that an open handle of this process holds is never reused by an add: the free-slot search
// passes over it as over a slot too small, and a replacement of a held copy writes the new copy
// into another slot. Its bytes stay as they are (a delete still puts it onto the free-slot list,
// which rewrites only its first 80 bytes, never its data), so the handle reads the file it opened
// until it closes. With nothing held, every add chooses as it always has. Holds are counted, and
// safe to take and give back from any thread, also while an add runs (Package::HoldSlot,
// HoldForHandle, HoldForStream).
//
// A slot is named by its record offset (its data starts kSlotOverhead bytes later). A file deleted
// or replaced while a handle is open on it keeps its bytes until the handle closes: its slot goes
// onto the free-slot list as the format says, but the free-slot search passes over a held slot as
// over one too small (PackageEditor::FindFreeSlot), and a replacement never writes over a held
// copy.
//
// Holds are counted: two handles on one file hold its slot twice, and it stays held until both
// give it back. Many threads hold and release at once while an add now and then asks whether a
// slot is held, so the table is split into shards by thread (platform::ThreadNumber), each behind
// its own spin lock: a thread's holds and releases touch only its own shard's lock and memory, and
// the question goes through every shard. A hold is given back to the shard it was taken in, on
// whatever thread.
//
// A shard is a hash table of slot to count, with linear probing, at most half full, and entries
// that leave close their gap at once (no tombstones): a hold, a release and the question compare
// a few entries on average however many slots are held, so an open costs the same among a
// million open handles as among one. A shard keeps its room when entries leave, so steady
// opening and closing allocates nothing.
#ifndef VFS_PACKAGE_HELD_SLOTS_H_
#define VFS_PACKAGE_HELD_SLOTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/spin_lock.h"

namespace VFS {

class HeldSlots {
 public:
  HeldSlots() = default;
  HeldSlots(const HeldSlots&) = delete;
  HeldSlots& operator=(const HeldSlots&) = delete;

  // Adds one hold of the slot at record offset `slot`, in the calling thread's shard; returns
  // that shard, to which Release gives the hold back. Offset 0 is the header, no slot: nothing is
  // held for it.
  size_t Hold(uint32_t slot);
  // Gives back one hold of `slot` taken in `shard`; nothing when there is none.
  void Release(uint32_t slot, size_t shard);
  // Hold and Release of both `slots` (0: none) at once, as a handle takes and gives back its two:
  // one take of the shard's lock, and the two places fetched from memory together.
  size_t HoldBoth(const uint32_t (&slots)[2]);
  void ReleaseBoth(const uint32_t (&slots)[2], size_t shard);
  // Gives back one hold of `slot`, from whichever shard has one; nothing when there is none.
  void Release(uint32_t slot);
  // How many holds `slot` has at present (0: none). A hold may be given back from another thread
  // at any time, so the answer is what it was when asked.
  uint32_t Holds(uint32_t slot) const;
  // The entries compared with a slot by every call so far: what the calls cost, for inspection.
  uint64_t probes() const;

 private:
  static constexpr size_t kShards = 16;
  struct Entry {
    uint32_t slot;
    uint32_t count;  // 0: the place is empty
  };
  struct alignas(64) Shard {
    mutable platform::SpinLock lock;
    // A power of two of places (or none yet), fewer than half of them used.
    std::vector<Entry> places;
    size_t used = 0;
    mutable uint64_t probes = 0;
  };
  // The place of `slot` in `shard`, or the empty place where it would go. REQUIRES: places exist.
  static size_t Find(const Shard& shard, uint32_t slot);
  // The place where `slot`'s search starts in a table of `size` places.
  static size_t Home(uint32_t slot, size_t size);
  // Doubles the places (at least 16), each entry moved to its place in the new table.
  static void Grow(Shard& shard);
  // Starts fetching the place where `slot`'s search starts. REQUIRES: places exist.
  static void Prefetch(const Shard& shard, uint32_t slot);
  // Adds one hold of `slot` to `shard`, which has room for it.
  static void AddOne(Shard& shard, uint32_t slot);
  // Takes one hold of `slot` out of `shard`; false when it holds none.
  static bool TakeOne(Shard& shard, uint32_t slot);
  Shard shards_[kShards];
};

// What one handle holds: up to two slots of one package's table. The table is shared with the
// package and outlives it as long as a hold needs it, so a handle destroyed after its package
// (ShutdownVFS destroys packages first) still gives its holds back safely. Released by Release or
// at destruction.
class SlotHold {
 public:
  SlotHold() = default;
  ~SlotHold() { Release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

  // Holds `first` and `second` (0: nothing) in `table`, after giving back what was held before.
  void Take(const std::shared_ptr<HeldSlots>& table, uint32_t first, uint32_t second);
  // Gives back every hold; the table is kept for the next Take (it is usually the same package's).
  void Release();

 private:
  std::shared_ptr<HeldSlots> table_;
  uint32_t slots_[2] = {0, 0};
  size_t shard_ = 0;  // where they were taken
};

}  // namespace VFS

#endif  // VFS_PACKAGE_HELD_SLOTS_H_

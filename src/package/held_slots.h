// held_slots.h - the slots that open handles hold, so that no add reuses them while a handle may
// still read them.
//
// A slot is named by its record offset (its data starts kSlotOverhead bytes later). A file deleted
// or replaced while a handle is open on it keeps its bytes until the handle closes: its slot goes
// onto the free-slot list as the format says, but the free-slot search passes over a held slot as
// over one too small (Package::FindFreeSlot), and a replacement never writes over a held copy.
//
// Holds are counted: two handles on one file hold its slot twice, and it stays held until both
// give it back. Many threads hold and release at once while an add now and then asks whether a
// slot is held, so the table is split into shards by thread (platform::ThreadNumber), each a short
// vector behind its own spin lock: a thread's holds and releases touch only its own shard's lock
// and memory, and the question goes through every shard. A hold is given back to the shard it was
// taken in, on whatever thread. A vector keeps its room when entries leave, so steady opening and
// closing allocates nothing.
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
  // that shard, to which Release gives the hold back.
  size_t Hold(uint32_t slot);
  // Gives back one hold of `slot` taken in `shard`; nothing when there is none.
  void Release(uint32_t slot, size_t shard);
  // Gives back one hold of `slot`, from whichever shard has one; nothing when there is none.
  void Release(uint32_t slot);
  // How many holds `slot` has at present (0: none). A hold may be given back from another thread
  // at any time, so the answer is what it was when asked.
  uint32_t Holds(uint32_t slot) const;

 private:
  static constexpr size_t kShards = 16;
  struct Entry {
    uint32_t slot;
    uint32_t count;  // never 0: an entry leaves with its last hold
  };
  struct alignas(64) Shard {
    mutable platform::SpinLock lock;
    std::vector<Entry> entries;  // in no order
  };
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
  size_t shards_[2] = {0, 0};  // where each was taken
};

}  // namespace VFS

#endif  // VFS_PACKAGE_HELD_SLOTS_H_

// edit_state.h - what the editor remembers of one package from one add or delete to the next:
// the occupancy map, the index chain's block heads, the limits of the running write, the sync a
// batch owes. The package owns it (package/editor_memory.h) and hands it the writes made through
// its stream; the editor makes it at its first use of the package (PackageEditor).
#ifndef VFS_EDIT_EDIT_STATE_H_
#define VFS_EDIT_EDIT_STATE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "edit/index_chain.h"
#include "edit/occupancy_map.h"
#include "edit/read_cache.h"
#include "package/editor_memory.h"
#include "package/package.h"

namespace VFS {

struct EditState final : EditorMemory {
  explicit EditState(Package* package) : package(package) {}
  void NoteWrite(uint64_t offset, const void* data, size_t size, bool copiesHold) override {
    if (copiesHold) {
      readCache.NoteWrite(offset, data, size);
    } else {
      readCache.Forget();
    }
    chain.NoteWrite(offset, data, size);
  }
  void Forget() override {
    readCache.Forget();
    chain.Forget();
    occupancy.Clear();
  }
  void ForgetReads() override { readCache.Forget(); }
  void SyncOwed() override;

  Package* package;  // the package that owns this state
  // The spans of the file that the checks read or the writes wrote, while Package::CopiesHold.
  ReadCache readCache;
  // The package's file for the checks' reads: through readCache.
  CachedReads reads{[this] { return package->file(); }, [this] { return package->CopiesHold(); },
                    &readCache};
  OccupancyMap occupancy;
  // The record offsets of the live entries whose record does not lie whole in the file, in
  // ascending order; taken with the occupancy map (EnsureOccupancy) and valid while it is built.
  // An add that would grow the file over one of them is refused: what it appended would become
  // that entry's record.
  std::vector<uint32_t> entriesPastEnd;
  uint64_t linkLimit = 0;  // LinkLimit while an add or a delete runs
  IndexChain chain;        // the index chain from 240, remembered between adds
  // A batch left the sync of the level kFull to its end (SyncOwed).
  bool syncOwed = false;
  // Memory was refused inside an add or a delete (ForgetAfterRefusedMemory): the index and the
  // header copy are read again from the file before the next.
  bool indexStale = false;
};

}  // namespace VFS

#endif  // VFS_EDIT_EDIT_STATE_H_

// barrier.cc - the syncs between the phases of an add or a delete (durability.h).
//
// A power cut keeps any subset of the writes since the last sync, a sector or a page at a time. An
// add or a delete writes in an order that leaves a sound package wherever a process crash stops
// it; a sync before every write into bytes that the package already links to makes each phase
// between two syncs hold at most that one linking write, followed only by writes into bytes that
// nothing links to yet (appended records and data, the new copy's data in a free slot, an index
// place past the count). Whatever a cut keeps of a phase then reads as the crash state before its
// linking write or as the one after it (see docs/format.md for a linking write torn across two
// sectors).
#include "package/durability.h"
#include "package/package.h"
#include "platform/env.h"

namespace VFS {

bool Package::Barrier() {
  if (!unsynced_ || CurrentDurability() == DurabilityLevel::kNone) return true;
  if (!file_->Sync()) return false;
  unsynced_ = false;
  return true;
}

bool Package::SyncOwed() {
  if (!syncOwed_) return true;
  syncOwed_ = false;
  if (!unsynced_ || file_ == nullptr) return true;
  if (!file_->Sync()) return false;
  unsynced_ = false;
  return true;
}

}  // namespace VFS

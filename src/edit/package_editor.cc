// package_editor.cc - what begins and ends an add or a delete (the directory copies kept or
// given up, the kept spans forgotten after a failure), the syncs between its phases, and the one
// that ends it or the batch it runs in (durability.h).
//
// A power cut keeps any subset of the writes since the last sync, a sector or a page at a time. An
// add or a delete writes in an order that leaves a sound package wherever a process crash stops
// it; a sync before every write into bytes that the package already links to makes each phase
// between two syncs hold at most that one linking write, followed only by writes into bytes that
// nothing links to yet (appended records and data, the new copy's data in a free slot, an index
// place past the count). Whatever a cut keeps of a phase then reads as the crash state before its
// linking write or as the one after it (see docs/format.md for a linking write torn across two
// sectors).
#include "edit/package_editor.h"

#include <memory>

#include "package/batch_holding.h"
#include "package/durability.h"
#include "package/write_result.h"

namespace VFS {

void PackageEditor::BeginWrite() {
  if (package_.straightforward_ || !package_.tree_.trusted()) package_.tree_.Forget();
  if (package_.straightforward_) state_.occupancy.Clear();
}

int PackageEditor::KeepCopiesIfDone(int result) {
  if (package_.batch_.failed) {
    package_.batch_.failed = false;
    ForgetAfterRefusedMemory();
  }
  if (result != kWriteOk) {
    state_.readCache.Forget();
    package_.knownSize_.reset();
  }
  return result;
}

PackageEditor::HoldingScope::HoldingScope(Package* package) : package_(package) {
  BatchHolding(*package_).Hold();
}

PackageEditor::HoldingScope::~HoldingScope() { package_->batch_.writes->StopHolding(); }

bool PackageEditor::Barrier(LinkPhase phase) {
  if (!package_.batch_.writes->holding()) return Barrier();
  package_.batch_.writes->SetPhase(phase);  // no sync: the batch's end orders the phases
  return true;
}

void PackageEditor::HoldNextAs(LinkPhase phase) {
  if (package_.batch_.writes->holding()) package_.batch_.writes->SetPhase(phase);
}

bool PackageEditor::Barrier() {
  // What a batch held goes out before a write that cannot be held (held_writes.h).
  if (package_.batch_.writes->holding() && !BatchHolding(package_).Apply()) return false;
  if (!package_.unsynced_ || CurrentDurability() == DurabilityLevel::kNone) return true;
  if (!package_.file_->Sync()) return false;
  package_.unsynced_ = false;
  return true;
}

int PackageEditor::FinalBarrier(int result) {
  if (result != kWriteOk || package_.writeDepth_ != 0) return result;
  if (CurrentDurability() != DurabilityLevel::kFull || !package_.unsynced_) return result;
  if (DurabilityBatchOpen()) {
    state_.syncOwed = true;  // made by SyncOwed at the batch's end
    return result;
  }
  if (!package_.file_->Sync()) return kWriteNotWritable;
  package_.unsynced_ = false;
  return result;
}

bool PackageEditor::SyncOwed() {
  // What the batch held goes out first, and the package goes back to other processes.
  const bool applied = BatchHolding(package_).Apply() && !package_.batch_.lost;
  package_.batch_.lost = false;
  BatchHolding(package_).End();
  if (!applied) return false;
  if (!state_.syncOwed) return true;
  state_.syncOwed = false;
  if (!package_.unsynced_ || package_.file_ == nullptr) return true;
  if (!package_.file_->Sync()) return false;
  package_.unsynced_ = false;
  return true;
}

bool PackageEditor::SyncOwed(Package& package) {
  return package.editorMemory_ == nullptr || PackageEditor(package).SyncOwed();
}

void EditState::SyncOwed() { PackageEditor(*package).SyncOwed(); }

EditState& PackageEditor::StateOf(Package& package) {
  if (package.editorMemory_ == nullptr)
    package.editorMemory_ = std::make_unique<EditState>(&package);
  return static_cast<EditState&>(*package.editorMemory_);
}

void PackageEditor::ForgetAfterRefusedMemory() {
  package_.ClearDirMap();
  package_.knownSize_.reset();
  state_.indexStale = true;
}

bool PackageEditor::IndexAsTheFileHoldsIt() {
  // A batch's write-out that failed outside an add or a delete left the file short of the copies.
  if (package_.batch_.failed) {
    package_.batch_.failed = false;
    ForgetAfterRefusedMemory();
  }
  if (!state_.indexStale) return true;
  // Read again as an open reads them; memory refused here leaves the index stale for the next.
  package_.index_.Clear();
  if (!package_.header_.Read(package_.file_.get())) return false;
  package_.LoadIndex(kIndexStart);
  state_.indexStale = false;
  return true;
}

}  // namespace VFS

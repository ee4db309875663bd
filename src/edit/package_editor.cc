// package_editor.cc - the sync that ends an add, a delete or a batch of them (durability.h).
//
// The syncs between the phases of one operation are the package's (Package::Barrier); the last
// one is left to the end of the outermost operation, or of the batch it runs in.
#include "edit/package_editor.h"

#include "package/durability.h"
#include "package/write_result.h"

namespace VFS {

int PackageEditor::FinalBarrier(int result) {
  if (result != kWriteOk || package_.writeDepth_ != 0) return result;
  if (CurrentDurability() != DurabilityLevel::kFull || !package_.unsynced_) return result;
  if (DurabilityBatchOpen()) {
    package_.syncOwed_ = true;  // made by SyncOwed at the batch's end
    return result;
  }
  if (!package_.file_->Sync()) return kWriteNotWritable;
  package_.unsynced_ = false;
  return result;
}

bool PackageEditor::SyncOwed() { return package_.SyncOwed(); }

}  // namespace VFS

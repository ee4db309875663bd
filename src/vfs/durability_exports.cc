// durability_exports.cc - the exported durability level and the batch that groups its syncs.
#include "edit/package_editor.h"
#include "package/durability.h"
#include "package/package.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"

namespace VFS {

// Levels cross this interface as plain ints and are cast to and from the package layer's enum, so
// the values must match; ending a batch syncs what registered packages still owe.
static_assert(kDurabilityNone == static_cast<int>(DurabilityLevel::kNone) &&
                  kDurabilityOrdered == static_cast<int>(DurabilityLevel::kOrdered) &&
                  kDurabilityFull == static_cast<int>(DurabilityLevel::kFull),
              "the public durability levels are the package layer's");

bool SetDurability(int level) {
  // An out-of-range level is refused before the cast, leaving the current level as it was.
  if (level < kDurabilityNone || level > kDurabilityFull) return false;
  SetDurabilityLevel(static_cast<DurabilityLevel>(level));
  return true;
}

int GetDurability() { return static_cast<int>(CurrentDurability()); }

void BeginBatch() { BeginDurabilityBatch(); }

int EndBatch() {
  if (!EndDurabilityBatch()) return RecordError(kOk);
  // Mounting takes this lock exclusive, so the package map cannot change during the walk.
  platform::SharedHold registryHold(RegistryLock());
  bool synced = true;
  for (const auto& entry : GetManager()->packages()) {
    Package* package = entry.second.get();
    platform::ExclusiveHold held(package->accessLock());
    std::lock_guard<platform::KeeperLock> stream(package->streamLock());
    // The call stands left of && so that one failure does not skip later packages: if the first of
    // three fails, the other two are still tried, and the result is kNotWritable.
    synced = PackageEditor::SyncOwed(*package) && synced;
  }
  return synced ? RecordError(kOk) : RecordError(kNotWritable, "a package could not be synced");
}

}  // namespace VFS

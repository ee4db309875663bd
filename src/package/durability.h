// durability.h - the process-wide durability level of the writing operations, and the batch scope
// that groups the syncs of many of them.
//
// The level says how an add or a delete waits for the storage device (PackageEditor::Barrier):
//   kNone     no sync: a power cut may keep any subset of the writes since the system last wrote
//             its cache out, and can cost stored files;
//   kOrdered  a sync before every write that changes bytes the package already links to, when
//             writes are still unsynced before it: whatever a power cut keeps is a state that the
//             process dying at some write would leave, which opens with every stored file intact;
//   kFull     kOrdered and one sync more when the call returns, so that a change reported as done
//             is on the device.
#ifndef VFS_PACKAGE_DURABILITY_H_
#define VFS_PACKAGE_DURABILITY_H_

#include <cstdint>

namespace VFS {

enum class DurabilityLevel : int { kNone = 0, kOrdered = 1, kFull = 2 };

// The smallest unit a storage device writes whole; a larger unit (a 4 KiB page) is a whole number
// of them.
constexpr uint32_t kSectorBytes = 512;

// The level of every add and delete from now on; the default is kFull.
void SetDurabilityLevel(DurabilityLevel level);
DurabilityLevel CurrentDurability();

// A batch: while one is open (they nest), the sync that kFull makes when an add or a delete
// returns is left to the end of the outermost batch, where every package that owes one makes it.
void BeginDurabilityBatch();
// Closes a batch; true when it was the outermost one (the caller then makes the owed syncs).
// False too when no batch was open.
bool EndDurabilityBatch();
bool DurabilityBatchOpen();

}  // namespace VFS

#endif  // VFS_PACKAGE_DURABILITY_H_

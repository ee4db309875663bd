// batch_holding.h - what a package does with the writes a batch holds back (held_writes.h): an
// add starts holding, the holding writes them out phase by phase, and the batch's end lets go.
#ifndef VFS_PACKAGE_BATCH_HOLDING_H_
#define VFS_PACKAGE_BATCH_HOLDING_H_

#include <memory>

#include "package/package.h"
#include "platform/env.h"

namespace VFS {

class BatchHolding {
 public:
  // The holding of `package`'s batch. The caller holds the package's access and stream locks, as
  // for an add.
  explicit BatchHolding(Package& package) : package_(package) {}

  // An add inside a batch begins: from here on its writes below the file's end are held, and the
  // package stays this process's alone (open_lock.h) until the batch ends.
  void Hold();
  // Writes out what is held, phase by phase with a sync before each (when writes are unsynced and
  // the level syncs), and stops holding. False when a write or a sync failed: what is held is
  // dropped and the copies are read again at the next write. Never destroys the package's file.
  bool Apply();
  // After the batch: the file without the HeldFile (unless lent), the lock as before the batch.
  void End();
  // `file` as `package` reads and writes it while its batch holds: through a HeldFile.
  static std::unique_ptr<platform::File> Through(Package& package,
                                                 std::unique_ptr<platform::File> file);

 private:
  Package& package_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_BATCH_HOLDING_H_

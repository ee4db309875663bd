// hash_exports.cc - the exported filling-in of content hashes for records stored without one.
#include <memory>
#include <string>

#include "format/content_check.h"
#include "package/open_lock.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"

namespace VFS {

int AddContentHashes(const char* path, HashCounts* counts) try {
  if (counts != nullptr) *counts = HashCounts{};
  if (path == nullptr || *path == '\0') return RecordError(kBadName, "no package path");
  const std::string name(path);
  // Held to the end: no package of this process opens the file while its records are rewritten.
  platform::ExclusiveHold registryHold(RegistryLock());
  if (GetManager()->FindPackage(path) != nullptr)
    return RecordError(kInUse, name + ": the package is registered (unmount it first)");
  // The exclusive lock keeps every other process out meanwhile; a file system that does not lock
  // leaves that to the caller, as for adds.
  OpenLockSetting setting;
  setting.mode = LockMode::kExclusive;
  std::unique_ptr<platform::File> held;
  const std::string local = platform::ToLocalPath(name);
  switch (OpenLockedFile(platform::CurrentEnv(), local, setting, &held)) {
    case OpenLockResult::kBusy:
      return RecordError(kInUseElsewhere, name + ": another process has the package open");
    case OpenLockResult::kOpenFailed: {
      const OpenFailure failure = DiagnoseOpenFailure(local, 0);
      return RecordError(failure.code, name + ": " + failure.reason);
    }
    case OpenLockResult::kLocked:
    case OpenLockResult::kUnlocked:
      break;
  }
  const HashFill fill = AddMissingHashes(local);
  if (counts != nullptr) *counts = HashCounts{fill.added, fill.kept};
  if (!fill.opened) return RecordError(kNotWritable, name + ": cannot be opened for writing");
  if (!fill.written) {
    return RecordError(kNotWritable, name + ": some hashes could not be read or written");
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS

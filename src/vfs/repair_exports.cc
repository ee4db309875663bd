// repair_exports.cc - the exported repair of what interrupted writes leave in a package file.
#include <memory>
#include <string>

#include "package/open_lock.h"
#include "package/repair.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"

namespace VFS {

int RepairPackage(const char* path, RepairCounts* counts) try {
  RepairCounts found{};
  if (counts != nullptr) *counts = found;
  if (path == nullptr || *path == '\0') return RecordError(kBadName, "no package path");
  const std::string name(path);
  // Held to the end: no package of this process opens the file while it is rewritten.
  platform::ExclusiveHold registryHold(RegistryLock());
  if (GetManager()->FindPackage(path) != nullptr)
    return RecordError(kInUse, name + ": the package is registered (unmount it first)");
  // The exclusive lock keeps every other process out until the repair is done; a file system
  // that does not lock leaves that to the caller, as for adds.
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
  const RepairReport report = ::VFS::RepairPackage(name);
  found.cleared = static_cast<unsigned int>(report.cleared.size());
  found.remaining = static_cast<unsigned int>(report.remaining.size());
  if (counts != nullptr) *counts = found;
  const std::string first =
      report.remaining.empty() ? std::string() : ": " + DescribeViolation(report.remaining[0]);
  switch (report.result) {
    case RepairReport::kClean:
    case RepairReport::kRepaired:
      return RecordError(kOk);
    case RepairReport::kDamaged:
      return RecordError(kNotAPackage, name + first);
    case RepairReport::kFailed:
      break;
  }
  return RecordError(kNotWritable, name + first);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS

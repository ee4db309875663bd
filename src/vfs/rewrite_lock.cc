// rewrite_lock.cc - LockForRewrite: the registry's check, then the lock between processes.
#include "vfs/rewrite_lock.h"

#include "package/open_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"

namespace VFS {

// Looks the name up in this process's registry before it touches the file, then tries the lock on
// the local form of the path and turns each refusal into a recorded code.
int LockForRewrite(const std::string& name, std::unique_ptr<platform::File>* held) {
  if (GetManager()->FindPackage(name.c_str()) != nullptr)
    return RecordError(kInUse, name + ": the package is registered (unmount it first)");
  OpenLockSetting setting;
  setting.mode = LockMode::kExclusive;
  const std::string local = platform::ToLocalPath(name);
  switch (OpenLockedFile(platform::CurrentEnv(), local, setting, held)) {
    case OpenLockResult::kBusy:
      return RecordError(kInUseElsewhere, name + ": another process has the package open");
    case OpenLockResult::kOpenFailed: {
      const OpenFailure failure = DiagnoseOpenFailure(local, 0);
      return RecordError(failure.code, name + ": " + failure.reason);
    }
    // Both go on as success, so kOk alone does not prove that other processes are kept out.
    case OpenLockResult::kLocked:
    case OpenLockResult::kUnlocked:
      break;
  }
  // Leaves LastError as it was: RepairPackage records its own outcome after the rewrite.
  return kOk;
}

}  // namespace VFS

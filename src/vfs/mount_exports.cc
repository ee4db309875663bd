// mount_exports.cc - the exported calls that add packages to the search order and take them out.
#include <string>

#include "package/package.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/mount.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"
#include "vfs/overlay.h"

namespace VFS {

// Runs inside the caller's exclusive hold on the registry lock and takes none itself; a
// std::bad_alloc thrown here passes to the caller's handler. The failure text is led by the path,
// as in "base.pak: no such file". A null path gets no prefix, since a std::string cannot be built
// from null.
int MountHeld(const char* path, int priority) {
  VfsManager* manager = GetManager();
  OpenFailure failure{kOk, std::string()};
  Package* package = manager->RegisterPackage(path, priority, &failure);
  if (package == nullptr) {
    return RecordError(failure.code, (path != nullptr ? std::string(path) + ": " : std::string()) +
                                         failure.reason);
  }
  // Leaves the package at the priority of this call, whether RegisterPackage has just made it or
  // already had it.
  manager->SetPriority(package, priority);
  return RecordError(kOk);
}

// The try covers the whole body, so registryHold is destroyed, and the lock let go, before the
// handler records the error.
int MountPackage(const char* path, int priority) try {
  platform::ExclusiveHold registryHold(RegistryLock());
  return MountHeld(path, priority);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int UnmountPackage(const char* path) try {
  if (path == nullptr || *path == '\0') return RecordError(kBadName, "no package path");
  platform::ExclusiveHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  Package* package = manager->FindPackage(path);
  // Packages are asked first; a mounted directory is looked for only when no package has this
  // path.
  if (package == nullptr) {
    Overlay* overlay = manager->FindOverlay(path);
    if (overlay == nullptr) return RecordError(kNoPackage, std::string(path) + ": not registered");
    if (overlay->HasOpenHandles()) {
      return RecordError(kInUse, std::string(path) + ": a handle on one of its files is open");
    }
    manager->UnregisterOverlay(overlay);
    return RecordError(kOk);
  }
  // Asked under the same exclusive hold that Unregister runs in, so no other holder of the
  // registry lock can act between the answer and the removal.
  if (manager->HasOpenHandles(package)) {
    return RecordError(kInUse, std::string(path) + ": a handle on one of its files is open");
  }
  manager->Unregister(package);
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int MountDirectory(const char* dir, int priority) try {
  platform::ExclusiveHold registryHold(RegistryLock());
  OpenFailure failure{kOk, std::string()};
  if (GetManager()->RegisterOverlay(dir, priority, &failure) == nullptr) {
    return RecordError(failure.code,
                       (dir != nullptr ? std::string(dir) + ": " : std::string()) + failure.reason);
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int MountMemory(const void* data, size_t size, const char* name, int priority) try {
  if (name == nullptr || *name == '\0') return RecordError(kBadName, "no name");
  // Null data passes only with size 0, which stands for an empty range.
  if (data == nullptr && size != 0) return RecordError(kBadName, std::string(name) + ": no bytes");
  platform::ExclusiveHold registryHold(RegistryLock());
  OpenFailure failure{kOk, std::string()};
  if (GetManager()->RegisterMemoryPackage(name, data, size, priority, &failure) == nullptr) {
    return RecordError(failure.code, std::string(name) + ": " + failure.reason);
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS

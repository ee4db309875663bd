// mount.h - what MountPackage does once it holds the registry, for the calls that mount a package
// with settings of their own (MountPackageLocked).
#ifndef VFS_VFS_MOUNT_H_
#define VFS_VFS_MOUNT_H_

namespace VFS {

// Registers the package file `path` with `priority` (or gives a registered one that priority) and
// records the result in LastError, as MountPackage returns it. REQUIRES: the caller holds
// RegistryLock exclusive.
int MountHeld(const char* path, int priority);

}  // namespace VFS

#endif  // VFS_VFS_MOUNT_H_

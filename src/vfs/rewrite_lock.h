// rewrite_lock.h - the exclusive lock of a package file that a call rewrites in place, past the
// registry (RepairPackage, AddContentHashes).
#ifndef VFS_VFS_REWRITE_LOCK_H_
#define VFS_VFS_REWRITE_LOCK_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace VFS {

// Locks the package file `name` (a host's path) exclusively into `*held`, so that no other process
// opens it until `*held` goes; a file system that does not lock leaves that to the caller, as for
// adds. Refuses a package registered in this process (kInUse), one that another process has open
// (kInUseElsewhere, nothing waits) and a file that cannot be opened (its diagnosed code), recording
// why in LastError; kOk otherwise. REQUIRES: the caller holds the registry lock exclusive until
// the rewrite is done, so that no package of this process opens the file meanwhile.
int LockForRewrite(const std::string& name, std::unique_ptr<platform::File>* held);

}  // namespace VFS

#endif  // VFS_VFS_REWRITE_LOCK_H_

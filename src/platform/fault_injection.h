// fault_injection.h - a test hook that makes chosen file operations fail.
//
// Every stream operation of the platform layer asks the hook first; with no hook installed the
// cost is one load and one branch. Tests install a hook that fails, say, the k-th write.
#ifndef VFS_PLATFORM_FAULT_INJECTION_H_
#define VFS_PLATFORM_FAULT_INJECTION_H_

#include <functional>

namespace VFS::platform {

enum class IoOp { kOpen, kRead, kWrite, kFlush, kSeek };

// Returns true when the operation must fail.
using IoFaultHook = std::function<bool(IoOp)>;

// Installs `hook` (an empty function removes it).
void SetIoFaultHook(IoFaultHook hook);

// True when the installed hook fails this operation.
bool ShouldFail(IoOp op);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FAULT_INJECTION_H_

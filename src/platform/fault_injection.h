// fault_injection.h - test hooks on the file operations of the platform layer: one that makes
// chosen operations fail, and one that watches every flush that succeeded.
//
// Every stream operation of the platform layer asks the fault hook first; with no hook installed
// the cost is one load and one branch. Tests install a hook that fails, say, the k-th write. The
// flush observer runs after each flush that reached the file: since every write the library makes
// is flushed at once, the file as it stands then is one state a crash could leave behind.
#ifndef VFS_PLATFORM_FAULT_INJECTION_H_
#define VFS_PLATFORM_FAULT_INJECTION_H_

#include <cstdio>
#include <functional>

namespace VFS::platform {

enum class IoOp { kOpen, kRead, kWrite, kFlush, kSeek };

// Returns true when the operation must fail.
using IoFaultHook = std::function<bool(IoOp)>;

// Installs `hook` (an empty function removes it).
void SetIoFaultHook(IoFaultHook hook);

// True when the installed hook fails this operation.
bool ShouldFail(IoOp op);

// Called with the stream after every flush that succeeded.
using FlushObserver = std::function<void(FILE*)>;

// Installs `observer` (an empty function removes it).
void SetFlushObserver(FlushObserver observer);

// Tells the installed observer, if any, that `stream` was flushed.
void NotifyFlushed(FILE* stream);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FAULT_INJECTION_H_

// out_of_memory.h - memory that runs out inside a call into the library becomes a result code.
//
// The exported calls catch std::bad_alloc (in function-try-blocks) and report kOutOfMemory through
// LastError and their return value: no exception crosses the library's surface, which a C host,
// or one built without exceptions, could not catch. The code is recorded without a detail, since
// a copy of one would need memory again.
#ifndef VFS_VFS_OUT_OF_MEMORY_H_
#define VFS_VFS_OUT_OF_MEMORY_H_

#include <new>

#include "vfs.h"
#include "vfs/last_error.h"

namespace VFS {

// Records kOutOfMemory; returns it.
inline int OutOfMemory() { return RecordError(kOutOfMemory); }

}  // namespace VFS

#endif  // VFS_VFS_OUT_OF_MEMORY_H_

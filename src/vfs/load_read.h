// load_read.h - reading one request of a batch on a thread of the pool: the lookup as Hfopen
// makes it, the hold on the file's slot, the copy into the request's buffer.
#ifndef VFS_VFS_LOAD_READ_H_
#define VFS_VFS_LOAD_READ_H_

#include <cstdint>

#include "package/package.h"
#include "vfs.h"
#include "vfs/load_job.h"

namespace VFS {

// Bytes of the scratch buffer that ReadRequest reads a record and a small file's data into.
constexpr size_t kLoadScratchBytes = kMostOpenRead;

// Reads request `index` of `job` (which has started) and returns its result. `scratch` holds
// kLoadScratchBytes bytes of the calling thread's own. Holds the registry shared from the lookup
// to the end of the copy, and no lock when it returns.
LoadResult ReadRequest(const LoadJob& job, uint64_t index, uint8_t* scratch);

}  // namespace VFS

#endif  // VFS_VFS_LOAD_READ_H_

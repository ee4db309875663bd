// load_batch.h - LoadBatch for the library's other interfaces, with something of theirs that the
// batch keeps alive until its last callback has returned (the C interface's callback trampoline).
#ifndef VFS_VFS_LOAD_BATCH_H_
#define VFS_VFS_LOAD_BATCH_H_

#include <memory>

#include "vfs.h"

namespace VFS {

// LoadBatch(requests, count, callback, context), the batch holding `keep` until it is freed.
BatchLoad* StartLoadBatch(const LoadRequest* requests, uint64_t count, LoadCallback callback,
                          void* context, std::shared_ptr<void> keep);

}  // namespace VFS

#endif  // VFS_VFS_LOAD_BATCH_H_

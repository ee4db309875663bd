// load_exports.cc - the exported calls of the batched loads: a batch is a LoadJob queued on the
// process's LoadPool, and the host's BatchLoad holds one reference to it; the pool's threads hold
// others while they read, so the job (and the buffers it owns) goes when the last of them lets go.
#include <memory>
#include <new>
#include <utility>

#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/load_batch.h"
#include "vfs/load_job.h"
#include "vfs/load_pool.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"

namespace VFS {

struct BatchLoad {
  std::shared_ptr<LoadJob> job;
};

BatchLoad* StartLoadBatch(const LoadRequest* requests, uint64_t count, LoadCallback callback,
                          void* context, std::shared_ptr<void> keep) try {
  if (requests == nullptr && count != 0) {
    RecordError(kBadName, "no requests");
    return nullptr;
  }
  uint64_t generation = 0;
  {
    platform::SharedHold registryHold(RegistryLock());
    generation = GetManager()->generation();
  }
  auto batch = std::make_unique<BatchLoad>();
  batch->job =
      std::make_shared<LoadJob>(requests, count, callback, context, generation, std::move(keep));
  if (!LoadPool::Instance().Submit(batch->job)) {
    RecordError(kOutOfMemory, "no thread could be started for the loads");
    return nullptr;
  }
  RecordSuccess();
  return batch.release();
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

BatchLoad* LoadBatch(const LoadRequest* requests, uint64_t count, LoadCallback callback,
                     void* context) {
  return StartLoadBatch(requests, count, callback, context, nullptr);
}

uint64_t NextLoaded(BatchLoad* batch, LoadResult* results, uint64_t capacity, int timeout_ms) {
  if (batch == nullptr || results == nullptr) return 0;
  return batch->job->TakeCompleted(results, capacity, LoadPool::OnPoolThread() ? 0 : timeout_ms);
}

uint64_t WaitLoadBatch(BatchLoad* batch, int timeout_ms) {
  if (batch == nullptr) return 0;
  return batch->job->Wait(LoadPool::OnPoolThread() ? 0 : timeout_ms);
}

bool GetLoadResult(BatchLoad* batch, uint64_t index, LoadResult* result) {
  if (batch == nullptr || result == nullptr) return false;
  return batch->job->ResultOf(index, result);
}

int CancelLoad(BatchLoad* batch, uint64_t index) {
  if (batch == nullptr || index >= batch->job->count()) return kBadName;
  return batch->job->Cancel(index) ? kOk : kInUse;
}

void CancelLoadBatch(BatchLoad* batch) {
  if (batch != nullptr) batch->job->CancelAll();
}

int CloseLoadBatch(BatchLoad* batch) {
  if (batch == nullptr) return kOk;
  batch->job->CancelAll();
  // On a thread of the pool the wait could wait for this very thread: the pool's references
  // keep the job until its last request has completed.
  if (!LoadPool::OnPoolThread()) batch->job->Wait(-1);
  delete batch;
  return kOk;
}

bool SetLoadWorkers(int count) try {
  return LoadPool::Instance().SetWorkers(count);
} catch (const std::bad_alloc&) {
  return false;  // the pool could not be made: nothing changed
}

int GetLoadWorkers() try { return LoadPool::Instance().workers(); } catch (const std::bad_alloc&) {
  return LoadPool::kDefaultWorkers;
}

}  // namespace VFS

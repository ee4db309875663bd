// handle_pool.h - every handle the library has made: the active list and the pool of closed ones.
//
// Closed handles are reused last-closed-first, so steady opening and closing allocates nothing once
// the pool holds as many handles as are ever open at once. The pool never shrinks before clean-up.
//
// Both lists are threaded through the handles themselves (CVFile::PoolLinks), so that acquiring,
// releasing and forgetting a handle take constant time whatever the number of handles, and the
// lists keep their order: the active list in the order handed out, the pool as a stack.
//
// Any thread may acquire, release and forget handles at once. So that threads opening and closing
// handles at the same time do not all write the same lists and lock, the pool is kShards shards,
// each with both lists under a spin lock of its own, held for a few pointer moves: a thread takes
// handles from its own shard (platform::ThreadNumber) and a handle goes back to the shard it came
// from. One thread uses one shard, so for it the lists behave as one pair of lists. Listings
// (active, pooled) and DestroyAll go through the shards in order.
#ifndef VFS_HANDLE_HANDLE_POOL_H_
#define VFS_HANDLE_HANDLE_POOL_H_

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/spin_lock.h"

namespace VFS {

class CVFile;

class HandlePool {
 public:
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() { DestroyAll(); }
  static constexpr size_t shardCount() { return kShards; }

  // The most recently closed handle, or a new one; appended to the active list, marked in use.
  CVFile* Acquire();
  // Moves `handle` from the active list to the pool; nothing when it is not active here.
  void Release(CVFile* handle);
  // Takes a handle that is being destroyed off both lists, so the pool never hands it out.
  void Forget(CVFile* handle);
  // Destroys every active handle, then every pooled one, each list from its front.
  void DestroyAll();

  // Copies of the lists, front first, for inspection: the active handles in the order handed out,
  // the pooled ones with the most recently closed last. Linear in the number of handles.
  std::vector<CVFile*> active() const;
  std::vector<CVFile*> pooled() const;
  // Whether `test` holds for an active handle; asked under the pool's lock, so no handle is
  // destroyed meanwhile.
  bool AnyActive(const std::function<bool(const CVFile&)>& test) const;

  enum class Membership { kNone, kActive, kPooled };

 private:
  struct List {
    CVFile* front = nullptr;
    CVFile* back = nullptr;
  };

  static void PushBack(List& list, CVFile* handle, Membership membership);
  static void Unlink(List& list, CVFile* handle);
  static void Copy(const List& list, std::vector<CVFile*>* handles);

  static constexpr size_t kShards = 16;
  struct alignas(64) Shard {
    platform::SpinLock lock;
    List active;
    List free;
  };
  Shard& ShardOf(const CVFile* handle) const;
  // The handles of `list` of every shard, shard by shard.
  std::vector<CVFile*> CopyAll(List Shard::*list) const;
  mutable Shard shards_[kShards];
};

}  // namespace VFS

#endif  // VFS_HANDLE_HANDLE_POOL_H_

// handle_pool.cc - acquiring, releasing and destroying handles.
#include "handle/handle_pool.h"

#include "handle/cvfile.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

void HandlePool::PushBack(List& list, CVFile* handle, Membership membership) {
  CVFile::PoolLinks& links = handle->poolLinks_;
  links.prev = list.back;
  links.next = nullptr;
  links.membership = membership;
  if (list.back != nullptr) {
    list.back->poolLinks_.next = handle;
  } else {
    list.front = handle;
  }
  list.back = handle;
}

void HandlePool::Unlink(List& list, CVFile* handle) {
  CVFile::PoolLinks& links = handle->poolLinks_;
  if (links.prev != nullptr) {
    links.prev->poolLinks_.next = links.next;
  } else {
    list.front = links.next;
  }
  if (links.next != nullptr) {
    links.next->poolLinks_.prev = links.prev;
  } else {
    list.back = links.prev;
  }
  links.prev = nullptr;
  links.next = nullptr;
  links.membership = Membership::kNone;
}

void HandlePool::Copy(const List& list, std::vector<CVFile*>* handles) {
  for (CVFile* h = list.front; h != nullptr; h = h->poolLinks_.next) handles->push_back(h);
}

HandlePool::Shard& HandlePool::ShardOf(const CVFile* handle) const {
  return shards_[handle->poolLinks_.shard];
}

CVFile* HandlePool::Acquire() {
  const size_t number = platform::ThreadNumber() % kShards;
  Shard& shard = shards_[number];
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  CVFile* handle = shard.free.back;
  if (handle != nullptr) {
    Unlink(shard.free, handle);
  } else {
    handle = new CVFile();
    handle->poolLinks_.shard = number;
  }
  PushBack(shard.active, handle, Membership::kActive);
  handle->SetActiveIn(this);
  return handle;
}

void HandlePool::Release(CVFile* handle) {
  // A handle is on this pool's lists only while it names this pool.
  if (handle->pool_ != this) return;
  Shard& shard = ShardOf(handle);
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  if (handle->poolLinks_.membership != Membership::kActive) return;
  Unlink(shard.active, handle);
  PushBack(shard.free, handle, Membership::kPooled);
}

void HandlePool::Forget(CVFile* handle) {
  if (handle->pool_ != this) return;
  Shard& shard = ShardOf(handle);
  std::lock_guard<platform::SpinLock> guard(shard.lock);
  switch (handle->poolLinks_.membership) {
    case Membership::kActive:
      Unlink(shard.active, handle);
      break;
    case Membership::kPooled:
      Unlink(shard.free, handle);
      break;
    case Membership::kNone:
      break;
  }
}

void HandlePool::DestroyAll() {
  // Destroying a handle takes it off this pool's lists (CVFile's destructor calls Forget), so each
  // loop ends and every handle is destroyed exactly once: every active handle first, then every
  // pooled one, each list from its front.
  for (List Shard::*list : {&Shard::active, &Shard::free}) {
    for (Shard& shard : shards_) {
      for (;;) {
        CVFile* front = nullptr;
        {
          std::lock_guard<platform::SpinLock> guard(shard.lock);
          front = (shard.*list).front;
        }
        if (front == nullptr) break;
        delete front;  // takes the lock itself
      }
    }
  }
}

std::vector<CVFile*> HandlePool::CopyAll(List Shard::*list) const {
  std::vector<CVFile*> handles;
  for (Shard& shard : shards_) {
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    Copy(shard.*list, &handles);
  }
  return handles;
}

std::vector<CVFile*> HandlePool::active() const { return CopyAll(&Shard::active); }

std::vector<CVFile*> HandlePool::pooled() const { return CopyAll(&Shard::free); }

bool HandlePool::AnyActive(const std::function<bool(const CVFile&)>& test) const {
  for (Shard& shard : shards_) {
    std::lock_guard<platform::SpinLock> guard(shard.lock);
    for (const CVFile* h = shard.active.front; h != nullptr; h = h->poolLinks_.next) {
      if (test(*h)) return true;
    }
  }
  return false;
}

}  // namespace VFS

// handle_pool.cc - acquiring, releasing and destroying handles.
#include "handle/handle_pool.h"

#include "handle/cvfile.h"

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
  links = CVFile::PoolLinks{};
}

std::vector<CVFile*> HandlePool::Copy(const List& list) {
  std::vector<CVFile*> handles;
  for (CVFile* h = list.front; h != nullptr; h = h->poolLinks_.next) handles.push_back(h);
  return handles;
}

CVFile* HandlePool::Acquire() {
  CVFile* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = free_.back;
    if (handle != nullptr) Unlink(free_, handle);
  }
  // Made outside the lock; a new handle is on no list yet.
  if (handle == nullptr) handle = new CVFile();
  std::lock_guard<std::mutex> lock(mutex_);
  PushBack(active_, handle, Membership::kActive);
  handle->SetActiveIn(this);
  return handle;
}

void HandlePool::Release(CVFile* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A handle is on this pool's lists only while it names this pool.
  if (handle->pool_ != this || handle->poolLinks_.membership != Membership::kActive) return;
  Unlink(active_, handle);
  PushBack(free_, handle, Membership::kPooled);
}

void HandlePool::Forget(CVFile* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle->pool_ != this) return;
  switch (handle->poolLinks_.membership) {
    case Membership::kActive:
      Unlink(active_, handle);
      break;
    case Membership::kPooled:
      Unlink(free_, handle);
      break;
    case Membership::kNone:
      break;
  }
}

void HandlePool::DestroyAll() {
  // Destroying a handle takes it off this pool's lists (CVFile's destructor calls Forget), so each
  // loop ends and every handle is destroyed exactly once.
  for (List* list : {&active_, &free_}) {
    for (;;) {
      CVFile* front = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        front = list->front;
      }
      if (front == nullptr) break;
      delete front;  // takes the lock itself
    }
  }
}

std::vector<CVFile*> HandlePool::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Copy(active_);
}

std::vector<CVFile*> HandlePool::pooled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Copy(free_);
}

bool HandlePool::AnyActive(const std::function<bool(const CVFile&)>& test) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const CVFile* h = active_.front; h != nullptr; h = h->poolLinks_.next) {
    if (test(*h)) return true;
  }
  return false;
}

}  // namespace VFS

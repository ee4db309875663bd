// handle_pool.cc - acquiring, releasing and destroying handles.
#include "handle/handle_pool.h"

#include <algorithm>

#include "handle/cvfile.h"

namespace VFS {

CVFile* HandlePool::Acquire() {
  CVFile* handle;
  if (!free_.empty()) {
    handle = free_.back();
    free_.pop_back();
  } else {
    handle = new CVFile();
  }
  active_.push_back(handle);
  handle->SetActiveIn(this);
  return handle;
}

void HandlePool::Release(CVFile* handle) {
  auto it = std::find(active_.begin(), active_.end(), handle);
  if (it == active_.end()) return;
  active_.erase(it);
  free_.push_back(handle);
}

void HandlePool::Forget(CVFile* handle) {
  auto it = std::find(active_.begin(), active_.end(), handle);
  if (it != active_.end()) active_.erase(it);
  free_.erase(std::remove(free_.begin(), free_.end(), handle), free_.end());
}

void HandlePool::DestroyAll() {
  // Destroying a handle takes it off this pool's lists (CVFile's destructor calls Forget), so each
  // loop ends and every handle is destroyed exactly once.
  while (!active_.empty()) delete active_.front();
  while (!free_.empty()) delete free_.front();
}

}  // namespace VFS

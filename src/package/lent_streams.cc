// lent_streams.cc - the count of the package's lent files, and the replaced ones kept for the host.
#include "package/lent_streams.h"

#include <utility>

namespace VFS {

void LentStreams::Return(platform::File* file) {
  auto it = lent_.find(file);
  if (it == lent_.end()) return;
  if (--it->second != 0) return;
  lent_.erase(it);
  retired_.erase(file);
}

void LentStreams::Retire(std::unique_ptr<platform::File> file) {
  if (file == nullptr) return;
  platform::File* raw = file.get();
  if (lent_.count(raw) != 0) {
    // Stays open for the host; the package's bookkeeping of writes no longer follows it.
    raw->ObserveWrites(nullptr);
    retired_.emplace(raw, std::move(file));
  }
}

}  // namespace VFS

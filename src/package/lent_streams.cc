// lent_streams.cc - the package's streams that GetStdFile handed to the host.
#include "package/package.h"
#include "platform/stream.h"

namespace VFS {

FILE* Package::LendStream() {
  FILE* lent = stream();
  if (lent != nullptr) ++lent_[lent];
  return lent;
}

void Package::ReturnStream(FILE* stream) {
  auto it = lent_.find(stream);
  if (it == lent_.end()) return;
  if (--it->second != 0) return;
  lent_.erase(it);
  if (stream != stream_) platform::CloseStream(stream);
}

void Package::RetireStream(FILE* stream) {
  if (stream == nullptr) return;
  if (lent_.count(stream) != 0) {
    // Stays open for the host; the package's bookkeeping of writes no longer follows it.
    platform::WatchWrites(stream, nullptr, nullptr);
    return;
  }
  platform::CloseStream(stream);
}

}  // namespace VFS

// lent_streams.cc - the package's files whose streams GetStdFile handed to the host.
#include "package/package.h"

namespace VFS {

platform::File* Package::LendStream() {
  if (file_ == nullptr) return nullptr;
  // A stream that an add or a delete opened for writing is never handed out (EndWrites normally
  // has replaced it already).
  if (writable_ && !ReopenForReading()) return nullptr;
  lentOnce_ = true;
  unseenWritable_ = false;  // handed out: an add or a delete opens a stream of its own
  if (file_->HostStream() == nullptr) return nullptr;
  ++lent_[file_.get()];
  return file_.get();
}

void Package::ReturnStream(platform::File* file) {
  auto it = lent_.find(file);
  if (it == lent_.end()) return;
  if (--it->second != 0) return;
  lent_.erase(it);
  retired_.erase(file);
}

void Package::RetireFile() {
  if (file_ == nullptr) return;
  platform::File* file = file_.get();
  if (lent_.count(file) != 0) {
    // Stays open for the host; the package's bookkeeping of writes no longer follows it.
    file->ObserveWrites(nullptr);
    retired_.emplace(file, std::move(file_));
  }
  file_.reset();
}

bool Package::ReopenForReading() {
  const int64_t at = file_->Tell64();
  if (!Reopen("rb")) return false;
  return at <= 0 || file_->SeekLater(static_cast<uint32_t>(at));
}

void Package::EndWrites() {
  if (lentOnce_ && writable_ && file_ != nullptr) ReopenForReading();
}

}  // namespace VFS

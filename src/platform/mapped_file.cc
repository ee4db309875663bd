// mapped_file.cc - reads copied out of a mapping, which follows the file as it grows.
#include "platform/mapped_file.h"

#include <cstring>

namespace VFS::platform {

size_t MappedFile::CopyOut(uint64_t offset, uint8_t* buffer, size_t size) {
  // Announced before the mapping is looked at, and Remap looks at the count after it replaced
  // the mapping (both sequentially consistent): a reader that still sees the old mapping is
  // counted by then, so the old one is kept.
  copying_.fetch_add(1);
  const Mapping* mapping = current_.load();
  size_t n = 0;
  if (mapping != nullptr && offset < mapping->size()) {
    const uint64_t held = mapping->size() - offset;
    n = held < size ? static_cast<size_t>(held) : size;
    std::memcpy(buffer, mapping->data() + offset, n);
  }
  copying_.fetch_sub(1);
  return n;
}

size_t MappedFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = CopyOut(offset, out, size);
  if (done == size) return done;
  bool mapped = false;
  const uint64_t fileSize = FollowGrowth(&mapped);
  done += CopyOut(offset + done, out + done, size - done);
  // The mapping holds the whole file: what it does not hold is past the end.
  if (done == size || (mapped && fileSize != 0)) return done;
  return done + file_->ReadAt(offset + done, out + done, size - done);
}

uint64_t MappedFile::FollowGrowth(bool* mapped) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t size = file_->Size();
  const uint64_t held = owner_ != nullptr ? owner_->size() : 0;
  *mapped = owner_ != nullptr && held >= size;
  if (size > held || (owner_ == nullptr && size != 0)) *mapped = Remap(size);
  return size;
}

bool MappedFile::Remap(uint64_t size) {
  std::shared_ptr<const Mapping> fresh = file_->Map(size);
  if (fresh == nullptr) return false;
  if (owner_ != nullptr) retired_.push_back(std::move(owner_));
  owner_ = std::move(fresh);
  current_.store(owner_.get());
  if (copying_.load() == 0) retired_.clear();
  return true;
}

std::shared_ptr<const Mapping> MappedFile::Map(uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != nullptr && owner_->size() >= size) return owner_;
  const uint64_t fileSize = file_->Size();
  if (fileSize < size) return nullptr;
  if (!Remap(fileSize)) return nullptr;
  return owner_;
}

}  // namespace VFS::platform

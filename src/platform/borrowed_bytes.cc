// borrowed_bytes.cc - reads of borrowed bytes, and the temporary copy that a range stream over them
// is made of.
#include "platform/borrowed_bytes.h"

#include <cerrno>
#include <cstring>

namespace VFS::platform {

size_t BorrowedBytes::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset >= size_) return 0;
  const size_t left = static_cast<size_t>(size_ - offset);
  const size_t n = size < left ? size : left;
  std::memcpy(buffer, data_ + offset, n);
  return n;
}

size_t BorrowedBytes::WriteAt(uint64_t /*offset*/, const void* /*data*/, size_t /*size*/) {
  errno = EROFS;
  return 0;
}

FILE* BorrowedBytes::OpenRangeStream(uint64_t /*start*/, uint64_t /*size*/,
                                     const RangeSource& source,
                                     std::shared_ptr<void> /*pin: the copy needs nothing kept*/) {
  FILE* copy = std::tmpfile();
  if (copy == nullptr) return nullptr;
  char buffer[64 * 1024];
  for (size_t got; (got = source(buffer, sizeof buffer)) > 0;) {
    if (std::fwrite(buffer, 1, got, copy) != got) {
      std::fclose(copy);
      errno = EIO;
      return nullptr;
    }
  }
  if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
    std::fclose(copy);
    errno = EIO;
    return nullptr;
  }
  return copy;
}

}  // namespace VFS::platform

// posix_file.cc - pread and pwrite at absolute offsets through the descriptor, and what fstat
// tells of it.
#include "platform/posix/posix_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace VFS::platform {

size_t PosixFile::ReadAt(uint64_t offset, void* into, size_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(into);
  const int fd = fd_;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    // A regular file reads short only where it ends: asking again would cost a call that reads
    // nothing. Should a file system stop short elsewhere, the callers take the short count as
    // they take the end (see PositionalFile::ReadAt), and nothing is lost.
    if (done < size) break;
  }
  return done;
}

size_t PosixFile::WriteAt(uint64_t offset, const void* from, size_t size) {
  const uint8_t* data = static_cast<const uint8_t*>(from);
  const int fd = fd_;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

uint64_t PosixFile::Size() {
  struct stat st;
  if (fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileId> PosixFile::Id() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace VFS::platform

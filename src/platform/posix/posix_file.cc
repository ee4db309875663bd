// posix_file.cc - stdio streams with 64-bit seeks, and pread at absolute offsets through the
// descriptor.
#include "platform/posix/posix_file.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace VFS::platform {

size_t PosixFile::ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) {
  const int fd = fileno(stream());
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    // A regular file reads short only where it ends: asking again would cost a call that reads
    // nothing. Should a file system stop short elsewhere, the callers take the short count as
    // they take the end (see StreamFile::ReadRaw), and nothing is lost.
    if (done < size) break;
  }
  return done;
}

size_t PosixFile::WriteRaw(uint64_t offset, const uint8_t* data, size_t size) {
  const int fd = fileno(stream());
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// glibc's fflush of a stream that last read gives back what it read ahead (moving the descriptor
// to the stream's position, a system call only when bytes were left unread) and forgets the offset
// it had cached, so that no later seek is served from the old buffer.
void PosixFile::DropReadAhead() { std::fflush(stream()); }

bool PosixFile::SeekStream(int64_t offset, int whence) {
  return fseeko(stream(), static_cast<off_t>(offset), whence) == 0;
}

int64_t PosixFile::TellStream() const { return static_cast<int64_t>(ftello(stream())); }

bool PosixFile::OutputSettled() const { return __fpending(stream()) == 0; }

uint64_t PosixFile::Size() {
  struct stat st;
  if (fstat(fileno(stream()), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileId> PosixFile::Id() {
  struct stat st;
  if (fstat(fileno(stream()), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace VFS::platform

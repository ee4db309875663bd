// posix_sync.cc - the durability barrier of a POSIX file: the descriptor's data (and the size that
// reads of it need) to the device, once stdio's buffer has reached the descriptor.
#include <unistd.h>
#if defined(__APPLE__)
#include <fcntl.h>
#endif

#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_file.h"

namespace VFS::platform {

bool PosixFile::SyncData() {
  const int fd = fd_;
#if defined(__APPLE__)
  // fsync on macOS leaves the data in the drive's cache; only F_FULLFSYNC waits for the medium.
  if (fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  // fdatasync writes the size with the data (it is needed to read them back) and spares the
  // timestamps that fsync would also wait for.
  int result;
  do {
    result = fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace VFS::platform

// file_time.cc - stat() modification times converted to FILETIME.
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VFS::platform {

uint64_t LastWriteFileTime(const std::string& path) {
  // The file must be readable, as when it is opened for reading to ask for its time. O_NONBLOCK
  // keeps a FIFO at `path` from blocking the open; the kind is asked of what was opened.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int rc = fstat(fd, &st);
  close(fd);
  if (rc != 0 || !S_ISREG(st.st_mode)) return 0;
  __extension__ typedef __int128 Int128;
  Int128 ticks = static_cast<Int128>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 +
                 static_cast<Int128>(kFileTimeUnixEpoch);
  if (ticks < 0 || ticks > static_cast<Int128>(UINT64_MAX)) return 0;
  return static_cast<uint64_t>(ticks);
}

void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds) {
  __extension__ typedef __int128 Int128;
  Int128 since = static_cast<Int128>(fileTime) - static_cast<Int128>(kFileTimeUnixEpoch);
  Int128 sec = since / 10000000;
  Int128 rem = since % 10000000;
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  *seconds = static_cast<int64_t>(sec);
  *nanoseconds = static_cast<int32_t>(rem * 100);
}

}  // namespace VFS::platform

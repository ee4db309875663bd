// range_stream.cc - PosixFile::OpenRangeStream: fopencookie over pread on glibc, a temporary copy
// elsewhere.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "platform/descriptor_room.h"
#include "platform/posix/posix_file.h"

namespace VFS::platform {

#if defined(__GLIBC__)

namespace {

struct Range {
  int fd;
  uint64_t start;
  uint64_t size;
  uint64_t position;          // relative to start; may lie past size after a seek
  std::shared_ptr<void> pin;  // what keeps the range's bytes as they are until the close
};

ssize_t ReadRange(void* cookie, char* buffer, size_t count) {
  Range* range = static_cast<Range*>(cookie);
  // This test must come before the subtraction, which is unsigned: with size 100 and position 120
  // it would wrap to a huge count.
  if (range->position >= range->size) return 0;
  const uint64_t left = range->size - range->position;
  if (count > left) count = static_cast<size_t>(left);
  ssize_t got;
  do {
    got = pread(range->fd, buffer, count, static_cast<off_t>(range->start + range->position));
  } while (got < 0 && errno == EINTR);
  if (got > 0) range->position += static_cast<uint64_t>(got);
  return got;
}

ssize_t RefuseWrite(void* /*cookie*/, const char* /*buffer*/, size_t /*count*/) {
  errno = EBADF;
  return -1;
}

int SeekRange(void* cookie, off64_t* offset, int whence) {
  Range* range = static_cast<Range*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(range->position);
  } else if (whence == SEEK_END) {
    // The end is that of the range, not of the file: with size 100, an offset of -10 gives
    // position 90.
    base = static_cast<int64_t>(range->size);
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  const int64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  range->position = static_cast<uint64_t>(target);
  *offset = target;
  return 0;
}

int CloseRange(void* cookie) {
  Range* range = static_cast<Range*>(cookie);
  const int rc = close(range->fd);
  delete range;
  return rc;
}

}  // namespace

FILE* PosixFile::OpenRangeStream(uint64_t start, uint64_t size,
                                 const RangeSource& /*source: not needed here*/,
                                 std::shared_ptr<void> pin) {
  // The duplicate shares the open file description, and with it the lock held through this File
  // (posix_lock.cc), for as long as the host keeps the stream: the file stays locked shared
  // against other processes while the stream may read it, also once this File is closed.
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || !KeepOrGiveBack(fd)) return nullptr;
  Range* range = new (std::nothrow) Range{fd, start, size, 0, std::move(pin)};
  if (range == nullptr) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{ReadRange, RefuseWrite, SeekRange, CloseRange};
  FILE* stream = fopencookie(range, "rb", functions);
  if (stream == nullptr) {
    const int error = errno;
    CloseRange(range);
    errno = error;
  }
  return stream;
}

#else

FILE* PosixFile::OpenRangeStream(uint64_t /*start*/, uint64_t /*size*/, const RangeSource& source,
                                 std::shared_ptr<void> /*pin: the copy needs nothing kept*/) {
  // tmpfile's file is deleted when its stream is closed, or when the process ends.
  FILE* temp = std::tmpfile();
  if (temp == nullptr) return nullptr;
  char buffer[64 * 1024];
  bool copied = true;
  for (size_t got; copied && (got = source(buffer, sizeof buffer)) > 0;) {
    copied = std::fwrite(buffer, 1, got, temp) == got;
  }
  if (!copied || std::fflush(temp) != 0) {
    std::fclose(temp);
    errno = EIO;
    return nullptr;
  }
  std::rewind(temp);
  return temp;
}

#endif

}  // namespace VFS::platform

// posix_lock.cc - PosixFile::SetLock: an open-file-description lock on one byte far past the data,
// or flock(2) where the system has no such locks.
//
// Open-file-description locks (F_OFD_SETLK) belong to the open file description, not to the
// process: closing another descriptor of the same file never drops them (a classic fcntl lock
// would go with the first close of any descriptor of the file in the process), two descriptions
// of one file in one process conflict like two processes, and a conversion between shared and
// exclusive is one atomic step. The lock covers the single byte at 2^62, where no package data
// can lie. Every descriptor of the library is opened close-on-exec, so a program that the host
// starts never inherits a lock; a child made by fork alone shares the descriptions, and with them
// the locks, until it closes them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/posix_file.h"

namespace VFS::platform {

namespace {

constexpr off_t kLockByte = off_t{1} << 62;

// Set once the system refused F_OFD_SETLK as unknown (Linux before 3.15): flock from then on.
std::atomic<bool> g_flockOnly{false};

File::LockResult ResultOf(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EACCES:
      return File::LockResult::kBusy;
    case EBADF:  // a descriptor not open for writing asked for a write lock
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
      return File::LockResult::kUnsupported;
    default:
      return File::LockResult::kFailed;
  }
}

int FlockOperation(File::LockMode mode) {
  switch (mode) {
    case File::LockMode::kNone:
      return LOCK_UN;
    case File::LockMode::kShared:
      return LOCK_SH;
    case File::LockMode::kExclusive:
      return LOCK_EX;
  }
  return LOCK_UN;
}

}  // namespace

File::LockResult PosixFile::SetLock(LockMode mode) {
  if (mode == held_) return LockResult::kDone;
  const int fd = fileno(stream());
  if (mode == LockMode::kExclusive) {
    if (accessMode_ < 0) {  // a descriptor's access mode never changes
      const int status = fcntl(fd, F_GETFL);
      if (status < 0) return LockResult::kFailed;
      accessMode_ = status & O_ACCMODE;
    }
    if (accessMode_ == O_RDONLY) return LockResult::kUnsupported;
  }
#if defined(F_OFD_SETLK)
  if (!g_flockOnly.load(std::memory_order_relaxed)) {
    struct flock lock {};
    lock.l_type = mode == LockMode::kNone ? F_UNLCK : mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockByte;
    lock.l_len = 1;
    int rc;
    do {
      rc = fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      held_ = mode;
      return LockResult::kDone;
    }
    if (errno != EINVAL) return ResultOf(errno);
    g_flockOnly.store(true, std::memory_order_relaxed);
  }
#endif
  return SetFlock(mode);
}

// flock locks also belong to the open file description, but they cover the whole file and a
// conversion is not atomic: the system drops the old lock before it asks for the new one. So
// between the two steps another process may take a lock, and a conversion refused then has lost
// the old lock; it is taken back here when it can be, and otherwise the File holds none. (flock
// and open-file-description locks do not see each other: every process on one system takes the
// same kind, since the kind depends on the kernel.)
File::LockResult PosixFile::SetFlock(LockMode mode) {
  const int fd = fileno(stream());
  int rc;
  do {
    rc = flock(fd, FlockOperation(mode) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    held_ = mode;
    return LockResult::kDone;
  }
  const int error = errno;
  if (held_ != LockMode::kNone && flock(fd, FlockOperation(held_) | LOCK_NB) != 0) {
    held_ = LockMode::kNone;
  }
  errno = error;
  return ResultOf(error);
}

}  // namespace VFS::platform

// posix_lock.cc - PosixFile::SetLock: an open-file-description lock on one byte far past the data,
// or flock(2) where the system has no such locks.
//
// Open-file-description locks (F_OFD_SETLK) belong to the open file description, not to the
// process: closing another descriptor of the same file never drops them (a classic fcntl lock
// would go with the first close of any descriptor of the file in the process), two descriptions
// of one file in one process conflict like two processes, and a conversion between shared and
// exclusive is one atomic step. The lock covers the single byte at 2^62, where no package data
// can lie. Every descriptor of the library is opened close-on-exec, so a program that the host
// starts never inherits a lock.
//
// A child made by fork alone shares the descriptions, and with them the locks: converting its
// copy to exclusive would succeed beside the parent's, and both would write at once. So in the
// child (a pthread_atfork handler, before fork returns there) a File that held a lock never
// converts to exclusive: its writes are refused as if another process held the package, which the
// parent does. Where it can, the child also takes a shared lock of its own on a new description
// of the same file, put under the same descriptor number: from then on the parent's conversions
// meet it, so the parent no longer writes what the child goes on reading, exactly as with any
// other process that has the package open. It cannot be had when the parent holds the package
// exclusively at that moment (a write running on another of its threads, or a File held
// exclusively for its whole life); the child then reads without that protection.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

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

// The files that hold a lock, linked through their own members. g_lockedMutex guards the list and
// every change of a lock: the fork handlers hold it from before the fork until the child has
// taken its own locks, so that no thread of the parent converts meanwhile and the child finds
// the list whole and every held_ as the system has it.
std::mutex g_lockedMutex;
PosixFile* g_lockedHead = nullptr;
std::once_flag g_handlersOnce;
// Across one fork: the child closes its end of the pipe once it holds its locks, and the parent
// waits for that (its read sees the end of the pipe then). -1 where no file was locked or no pipe
// could be made.
int g_forkPipe[2] = {-1, -1};

// A shared lock on `fd` of the kind this system takes, without waiting; whether it was taken.
// Async-signal-safe (it runs in a forked child).
bool LockShared(int fd) {
  if (g_flockOnly.load(std::memory_order_relaxed)) return flock(fd, LOCK_SH | LOCK_NB) == 0;
#if defined(F_OFD_SETLK)
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockByte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
  return flock(fd, LOCK_SH | LOCK_NB) == 0;
#endif
}

void CloseEnd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

PosixFile::~PosixFile() {
  if (!joined_) return;  // only this File's thread changes it
  std::lock_guard<std::mutex> guard(g_lockedMutex);
  LeaveLockedFiles();
}

void PosixFile::BeforeFork() {
  g_lockedMutex.lock();
  if (g_lockedHead != nullptr && pipe2(g_forkPipe, O_CLOEXEC) != 0) g_forkPipe[0] = -1;
  if (g_forkPipe[0] < 0) g_forkPipe[1] = -1;
}

// Also called when fork failed: the read then sees the end at once.
void PosixFile::ParentAfterFork() {
  if (g_forkPipe[0] >= 0) {
    CloseEnd(&g_forkPipe[1]);
    char byte;
    while (read(g_forkPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    CloseEnd(&g_forkPipe[0]);
  }
  g_lockedMutex.unlock();
}

void PosixFile::ChildAfterFork() {
  CloseEnd(&g_forkPipe[0]);
  for (PosixFile* file = g_lockedHead; file != nullptr; file = file->nextLocked_) {
    file->OwnDescriptionAfterFork();
  }
  CloseEnd(&g_forkPipe[1]);
  g_lockedMutex.unlock();
}

void PosixFile::Held(LockMode mode) {
  held_ = mode;
  if (mode == LockMode::kNone) {
    LeaveLockedFiles();
  } else {
    JoinLockedFiles();
  }
}

void PosixFile::JoinLockedFiles() {
  if (joined_) return;
  joined_ = true;
  prevLocked_ = nullptr;
  nextLocked_ = g_lockedHead;
  if (g_lockedHead != nullptr) g_lockedHead->prevLocked_ = this;
  g_lockedHead = this;
}

void PosixFile::LeaveLockedFiles() {
  if (!joined_) return;
  joined_ = false;
  if (prevLocked_ != nullptr) {
    prevLocked_->nextLocked_ = nextLocked_;
  } else {
    g_lockedHead = nextLocked_;
  }
  if (nextLocked_ != nullptr) nextLocked_->prevLocked_ = prevLocked_;
  prevLocked_ = nextLocked_ = nullptr;
}

// Only system calls that are safe in a forked child: no allocation, no stdio.
void PosixFile::OwnDescriptionAfterFork() {
  forked_ = true;
  ownDescription_ = false;                 // a description of a parent's own is the parent's now
  if (held_ != LockMode::kShared) return;  // nothing goes beside an exclusive lock
  const int fd = fd_;
  const int status = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (status < 0) return;
  // "/proc/self/fd/<fd>" opens the file the descriptor names, whatever its path names now.
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned n = static_cast<unsigned>(fd); count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  size_t at = sizeof("/proc/self/fd/") - 1;
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
  const int own = open(path, (status & (O_ACCMODE | O_APPEND)) | O_CLOEXEC | O_NOCTTY);
  if (own < 0) return;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (LockShared(own) && dup3(own, fd, O_CLOEXEC) == fd) {
    if (position >= 0) lseek(fd, position, SEEK_SET);
    ownDescription_ = true;
  }
  close(own);
}

File::LockResult PosixFile::SetLock(LockMode mode) {
  if (forked_) {
    // The parent's view of the package is not the child's to write; and a lock of the parent's
    // description is the parent's to change.
    if (mode == LockMode::kExclusive) return LockResult::kBusy;
    if (mode == held_) return LockResult::kDone;
    if (!ownDescription_) return LockResult::kBusy;
  }
  if (mode == held_) return LockResult::kDone;
  std::call_once(g_handlersOnce,
                 [] { pthread_atfork(BeforeFork, ParentAfterFork, ChildAfterFork); });
  std::lock_guard<std::mutex> guard(g_lockedMutex);
  const int fd = fd_;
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
      Held(mode);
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
  const int fd = fd_;
  int rc;
  do {
    rc = flock(fd, FlockOperation(mode) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    Held(mode);
    return LockResult::kDone;
  }
  const int error = errno;
  if (held_ != LockMode::kNone && flock(fd, FlockOperation(held_) | LOCK_NB) != 0) {
    Held(LockMode::kNone);
  }
  errno = error;
  return ResultOf(error);
}

}  // namespace VFS::platform

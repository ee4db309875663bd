// local_files_posix.cc - the tool's local file calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_times.h"
#include "local_files.h"

namespace paktool {

// Wraps the POSIX calls through which the tool looks at, syncs, renames and creates local files;
// most failures come back as false with errno telling why. OutputFile::Create walks down to the
// target directory by descriptor and keeps the last one in dirFd_, so that opening, renaming and
// removing the file go through that same directory. With replace it writes under a temporary name,
// which RenameTemporary moves over name_ and the destructor removes while temporary_ is set.
// HomeDirectory holds the starting directory open, so Enter and Return can get back to it.
bool Inspect(const std::string& path, bool followLinks, LocalInfo* info) {
  struct stat st;
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  using Kind = LocalInfo::Kind;
  info->kind = S_ISREG(st.st_mode)   ? Kind::kRegular
               : S_ISDIR(st.st_mode) ? Kind::kDirectory
               : S_ISLNK(st.st_mode) ? Kind::kLink
                                     : Kind::kOther;
  info->size = static_cast<uint64_t>(st.st_size);
  info->fileTime = FileTimeOf(st.st_mtim);
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
  // Drops the file type bits and keeps set-id, sticky and rwx: 0100644 becomes 0644.
  info->permissions = st.st_mode & 07777;
  info->links = static_cast<uint64_t>(st.st_nlink);
  return true;
}

bool SyncDescriptor(int fd) { return fsync(fd) == 0; }

void StartWriteBack(int fd) {
#if defined(__linux__)
  // Length 0 means up to the end of the file. This starts the writing without making anything
  // durable, so SyncDescriptor is still needed.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool SyncPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is released even when fsync failed.
  return close(fd) == 0 && ok;
}

void SetModificationTime(int fd, uint64_t fileTime) {
  const timespec times[2] = {{0, UTIME_NOW}, TimespecOf(fileTime)};
  futimens(fd, times);
}

bool SetPermissions(int fd, unsigned permissions) {
  return fchmod(fd, static_cast<mode_t>(permissions)) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNew(const std::string& from, const std::string& to) {
  // A second link fails where the name is taken, so no file that appeared meanwhile is replaced.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());  // left behind, it is a second name of the same package
    return true;
  }
  // Other errors, EEXIST among them, end here with errno kept for the caller.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return false;
  // A file system without hard links: the name was free when the run began.
  struct stat st;
  // lstat makes a dangling symbolic link count as a taken name.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return RenameOver(from, to);
}

unsigned NewFilePermissions() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 077 turns 0644
  // into 0600.
  const mode_t mask = umask(0);
  umask(mask);
  return 0644u & ~static_cast<unsigned>(mask);
}

std::string TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

OutputFile::~OutputFile() {
  CloseFile();
  // unlinkat needs dirFd_, so the directory is closed last.
  if (!temporary_.empty() && dirFd_ >= 0) unlinkat(dirFd_, temporary_.c_str(), 0);
  if (dirFd_ >= 0) close(dirFd_);
}

void OutputFile::CloseFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::Create(const std::string& outDir, const std::vector<std::string>& parts,
                        bool replace, std::string* why) {
  int dirFd = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
  if (dirFd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // Handles every part but the last: a/b/c.txt makes a and b. `parts` must not be empty, because
  // its last element becomes name_.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dirFd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      *why = std::strerror(errno);
      close(dirFd);
      return false;
    }
    // EEXIST above may stand for a file or a link; O_DIRECTORY and O_NOFOLLOW refuse both here.
    int next = openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kOpenFlags);
    close(dirFd);
    if (next < 0) {
      *why = "directory '" + parts[i] + "': " + std::strerror(errno);
      return false;
    }
    dirFd = next;
  }
  // From here on the destructor closes the directory; the failures above close it themselves.
  dirFd_ = dirFd;
  name_ = parts.back();
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  if (!replace) {
    fd_ = openat(dirFd_, name_.c_str(), flags, 0644);
    if (fd_ < 0) *why = errno == EEXIST ? "exists" : std::strerror(errno);
    return fd_ >= 0;
  }
  if (CreateTemporary([&](const std::string& temporary) {
        return openat(dirFd_, temporary.c_str(), flags, 0644);
      })) {
    return true;
  }
  *why = std::strerror(errno);
  return false;
}

bool OutputFile::RenameTemporary() {
  // A regular file replaced leaves its permission bits to the new one (not its set-id bits, which
  // a file planted there could lend to bytes from the package).
  struct stat st;
  if (fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    fchmodat(dirFd_, temporary_.c_str(), st.st_mode & 0777, 0);
  }
  return renameat(dirFd_, temporary_.c_str(), dirFd_, name_.c_str()) == 0;
}

HomeDirectory::HomeDirectory() : fd_(open(".", O_RDONLY | O_DIRECTORY | kOpenFlags)) {}

HomeDirectory::~HomeDirectory() {
  if (fd_ >= 0) close(fd_);
}

bool HomeDirectory::Enter(const std::string& dir) {
  if (fd_ < 0) return false;
  // Going home first makes a relative `dir` count from the starting directory, whatever was
  // entered before.
  return fchdir(fd_) == 0 && (dir.empty() || chdir(dir.c_str()) == 0);
}

bool HomeDirectory::Return() { return fd_ >= 0 && fchdir(fd_) == 0; }

}  // namespace paktool

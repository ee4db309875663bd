// posix_env.cc - the Env of POSIX systems: open(2) and stdio, opendir and fnmatch, stat,
// nanosleep.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/descriptor_room.h"
#include "platform/env.h"
#include "platform/file_time.h"
#include "platform/posix/posix_file.h"
#include "platform/stream_file.h"

namespace VFS::platform {

namespace {

// The open(2) flags of a stdio mode: "r" reads, "a" appends (creating the file), "+" adds the
// other direction, "w" truncates (creating the file); "b" changes nothing on POSIX. -1 for a mode
// the library never uses.
int OpenFlags(const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return plus ? O_RDWR : O_RDONLY;
    case 'a':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    case 'w':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default:
      return -1;
  }
}

std::unique_ptr<File> FileOn(int fd, const char* mode) {
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  return std::make_unique<StreamFile>(stream, std::make_unique<PosixFile>(fd, mode[0] == 'a'));
}

// Opens `path` with the open(2) `flags` and keeps the descriptor only when it names a regular
// file; -1 otherwise, with errno EISDIR for a directory and EINVAL for another kind, or as the
// system left it. O_NONBLOCK keeps a FIFO (or a device) at `path` from blocking the open until a
// writer or a reader turns up (it stays set: a caller that wants blocking reads and writes
// clears it); the kind is asked of the descriptor, not of the name, so that nothing can be
// swapped in between. O_CLOEXEC: a program the host starts inherits neither the descriptor nor
// its lock. `*st` is the descriptor's fstat.
int OpenRegular(const std::string& path, int flags, struct stat* st) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
  if (fd < 0 || !KeepOrGiveBack(fd)) return -1;
  const bool known = fstat(fd, st) == 0;
  if (!known || !S_ISREG(st->st_mode) || st->st_size < 0) {
    const int error = !known ? errno : S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A source read straight through its descriptor: no stdio stream over it, and its size is the one
// the open's fstat saw. The chunks a copy asks for one after the other are read ahead together, up
// to 1 MiB in one pread.
class PosixSource final : public SourceFile {
 public:
  PosixSource(int fd, const std::string& path, const struct stat& st)
      : fd_(fd),
        size_(static_cast<int64_t>(st.st_size)),
        path_(path),
        writeTime_(FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) {}
  ~PosixSource() override { close(fd_); }
  PosixSource(const PosixSource&) = delete;
  PosixSource& operator=(const PosixSource&) = delete;

  int64_t Size() const override { return size_; }
  // The open's fstat saw a regular file, as LastWriteFileTime's open would.
  std::optional<uint64_t> LastWriteFileTimeAs(const std::string& path) const override {
    if (path != path_) return std::nullopt;
    return writeTime_;
  }
  bool Restart() override {
    at_ = 0;
    ahead_.clear();  // read again from the file, as a seek to the start would
    aheadAt_ = 0;
    return true;
  }
  bool ReadNext(void* buffer, size_t size) override {
    if (at_ < aheadAt_ || at_ + size > aheadAt_ + ahead_.size()) ReadAhead(size);
    if (at_ < aheadAt_ || at_ + size > aheadAt_ + ahead_.size()) return false;  // ends short
    std::memcpy(buffer, ahead_.data() + (at_ - aheadAt_), size);
    at_ += size;
    return true;
  }

 private:
  static constexpr size_t kAhead = size_t{1} << 20;

  // Reads from at_ on: `size` bytes, or as many up to kAhead as the size the open saw still has.
  void ReadAhead(size_t size) {
    const uint64_t left =
        static_cast<uint64_t>(size_) > at_ ? static_cast<uint64_t>(size_) - at_ : 0;
    const size_t want = std::max(size, static_cast<size_t>(std::min<uint64_t>(left, kAhead)));
    ahead_.resize(want);
    aheadAt_ = at_;
    size_t done = 0;
    while (done < want) {
      const ssize_t n =
          pread(fd_, ahead_.data() + done, want - done, static_cast<off_t>(at_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && !blocking_) {
        // The descriptor keeps the O_NONBLOCK of its open, which POSIX leaves without effect on
        // a regular file: a file system that honours it anyway gets a blocking descriptor.
        blocking_ = true;
        const int flags = fcntl(fd_, F_GETFL);
        if (flags != -1 && fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
      }
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ahead_.resize(done);
  }

  const int fd_;
  const int64_t size_;
  const std::string path_;  // the name it was opened by
  const uint64_t writeTime_;
  uint64_t at_ = 0;
  // Bytes [aheadAt_, aheadAt_ + ahead_.size()) of the file, read ahead.
  std::vector<uint8_t> ahead_;
  uint64_t aheadAt_ = 0;
  bool blocking_ = false;
};

class PosixEnv final : public Env {
 public:
  std::unique_ptr<SourceFile> OpenSource(const std::string& path) override {
    // As Open(path, "rb"), but read through pread alone: it needs neither a stdio stream (whose
    // fdopen asks for the status flags) nor a second look at its size.
    struct stat st;
    const int fd = OpenRegular(path, O_RDONLY, &st);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixSource>(fd, path, st);
  }

  std::unique_ptr<File> Open(const std::string& path, const char* mode) override {
    const int flags = OpenFlags(mode);
    if (flags < 0) {
      errno = EINVAL;
      return nullptr;
    }
    // Only a regular file is kept, and it reads and writes blocking.
    struct stat st;
    const int fd = OpenRegular(path, flags, &st);
    if (fd < 0) return nullptr;
    // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK and the like), and those are
    // `flags` without O_NONBLOCK: no need to ask for them first.
    if (fcntl(fd, F_SETFL, flags) != 0) {
      close(fd);
      return nullptr;
    }
    return FileOn(fd, mode);
  }

  std::unique_ptr<File> CreateNew(const std::string& name, TempFileKind kind,
                                  bool* taken) override {
    if (taken != nullptr) *taken = false;
    const mode_t mode = kind == TempFileKind::kTemporary
                            ? S_IRUSR | S_IWUSR
                            : S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    // O_EXCL makes the creation fail on any name that exists, a dangling symbolic link included,
    // so nothing that was there is opened; O_NOFOLLOW says the same for a symbolic link.
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && taken != nullptr) *taken = true;
      return nullptr;
    }
    if (!LeavesHostRoom(fd)) {
      close(fd);
      unlink(name.c_str());  // the name just created, as below
      errno = EMFILE;
      return nullptr;
    }
    // A temporary file is had by removing its name right after creating it: the descriptor keeps
    // the data alive, and the last close frees it. The name is the one just created, so taking it
    // away touches nothing of anyone else's; a file whose name cannot be removed is not temporary.
    if (kind == TempFileKind::kTemporary && unlink(name.c_str()) != 0) {
      close(fd);
      return nullptr;
    }
    return FileOn(fd, "w+b");
  }

  std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                       const std::string& pattern) override {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
    return names;
  }

  uint64_t LastWriteFileTime(const std::string& path) override {
    // The file must be readable, as when it is opened for reading to ask for its time. O_NONBLOCK
    // keeps a FIFO at `path` from blocking the open; the kind is asked of what was opened.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int rc = fstat(fd, &st);
    close(fd);
    if (rc != 0 || !S_ISREG(st.st_mode)) return 0;
    return FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }

  std::optional<FileId> IdOfPath(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }

  void DebugOutput(const char* text) override {
    // Silent unless the environment variable VFS_DEBUG is set and not empty.
    const char* flag = std::getenv("VFS_DEBUG");
    if (flag != nullptr && *flag != '\0') std::fputs(text, stderr);
  }

  // Through stdio, so that the text keeps its place among what the host itself prints there.
  void StandardOutput(const char* text) override { std::fputs(text, stdout); }
};

}  // namespace

Env* DefaultEnv() {
  static PosixEnv* env = new PosixEnv();
  return env;
}

void SleepMs(uint32_t milliseconds) {
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace VFS::platform

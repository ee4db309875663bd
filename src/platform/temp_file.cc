// temp_file.cc - creating the copy files of stored images with POSIX calls.
//
// A file that is deleted when its stream closes is had on POSIX by removing its name right after
// creating it: the open descriptor keeps the data alive, and the last close frees it.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/fault_injection.h"

namespace VFS::platform {

namespace {

TempFileHook* g_hook = nullptr;

bool CreationFails(TempFileKind kind, const std::string& name) {
  if (ShouldFail(IoOp::kOpen)) return true;
  return g_hook != nullptr && (*g_hook)(kind, name);
}

// Opens `name` read-write, created with `mode` when missing and truncated when present. O_NOFOLLOW
// refuses a symbolic link in place of the name; O_NONBLOCK keeps a FIFO or device planted there
// from blocking the open (it has no effect on a regular file), and such a node is refused.
// Returns the descriptor or -1.
int OpenRegularFile(const std::string& name, mode_t mode) {
  int fd =
      open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

FILE* StreamOn(int fd) {
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) close(fd);
  return stream;
}

}  // namespace

FILE* CreateTemporaryFile(const std::string& name) {
  if (CreationFails(TempFileKind::kTemporary, name)) return nullptr;
  int fd = OpenRegularFile(name, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  // A file that was already there keeps its old permissions through the open; set them, and only
  // then take the name away. A file that cannot be made private or unnamed is not temporary.
  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || unlink(name.c_str()) != 0) {
    close(fd);
    return nullptr;
  }
  return StreamOn(fd);
}

FILE* CreateFallbackFile(const std::string& name) {
  if (CreationFails(TempFileKind::kFallback, name)) return nullptr;
  int fd = OpenRegularFile(name, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
  if (fd < 0) return nullptr;
  return StreamOn(fd);
}

void SetTempFileHook(TempFileHook hook) {
  delete g_hook;
  g_hook = hook ? new TempFileHook(std::move(hook)) : nullptr;
}

}  // namespace VFS::platform

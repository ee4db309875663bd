// temp_file.cc - creating the copy files of stored images with POSIX calls.
//
// A file that is deleted when its stream closes is had on POSIX by removing its name right after
// creating it: the open descriptor keeps the data alive, and the last close frees it.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fault_injection.h"

namespace VFS::platform {

namespace {

TempFileHook* g_hook = nullptr;

bool CreationFails(TempFileKind kind, const std::string& name) {
  if (ShouldFail(IoOp::kOpen)) return true;
  return g_hook != nullptr && (*g_hook)(kind, name);
}

// Creates `name` read-write with `mode`. O_EXCL makes the creation fail on any name that exists,
// a dangling symbolic link included, so nothing that was there is opened; O_NOFOLLOW says the same
// for a symbolic link. A file created so is a new regular file. Returns the descriptor, or -1 with
// `*taken` set when the name exists.
int CreateNewFile(const std::string& name, mode_t mode, bool* taken) {
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST && taken != nullptr) *taken = true;
  return fd;
}

FILE* StreamOn(int fd) {
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) close(fd);
  return stream;
}

}  // namespace

FILE* CreateTemporaryFile(const std::string& name, bool* taken) {
  if (taken != nullptr) *taken = false;
  if (CreationFails(TempFileKind::kTemporary, name)) return nullptr;
  int fd = CreateNewFile(name, S_IRUSR | S_IWUSR, taken);
  if (fd < 0) return nullptr;
  // The name is the one just created: taking it away touches nothing of anyone else's. A file
  // whose name cannot be removed is not temporary.
  if (unlink(name.c_str()) != 0) {
    close(fd);
    return nullptr;
  }
  return StreamOn(fd);
}

FILE* CreateFallbackFile(const std::string& name, bool* taken) {
  if (taken != nullptr) *taken = false;
  if (CreationFails(TempFileKind::kFallback, name)) return nullptr;
  int fd = CreateNewFile(name, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH, taken);
  if (fd < 0) return nullptr;
  return StreamOn(fd);
}

void SetTempFileHook(TempFileHook hook) {
  delete g_hook;
  g_hook = hook ? new TempFileHook(std::move(hook)) : nullptr;
}

}  // namespace VFS::platform

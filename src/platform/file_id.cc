// file_id.cc - stat() and fstat() device and inode numbers.
#include "platform/file_id.h"

#include <sys/stat.h>

namespace VFS::platform {

namespace {

// Identifies a file by its device and inode numbers, found from a path or an open stream; both
// lookups build the result here, so the two kinds compare equal for one file.
FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileId> IdOfPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

std::optional<FileId> IdOfStream(FILE* stream) {
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0) return std::nullopt;
  return IdOf(st);
}

}  // namespace VFS::platform

// bytes_env.cc - opening borrowed bytes as a package file.
#include "platform/bytes_env.h"

#include <cerrno>
#include <cstring>

#include "platform/borrowed_bytes.h"
#include "platform/positional_reader.h"

namespace VFS::platform {

// Paths are compared byte for byte, so another spelling of path_ goes to the next Env.
std::unique_ptr<File> BytesEnv::Open(const std::string& path, const char* mode) {
  if (path != path_) return next_->Open(path, mode);
  // The match is exact: the "r+b" that RepairPackage opens with is refused, and so is a plain "r".
  if (std::strcmp(mode, "rb") != 0) {
    errno = EROFS;
    return nullptr;
  }
  return std::make_unique<PositionalReader>(std::make_unique<BorrowedBytes>(data_, size_));
}

}  // namespace VFS::platform

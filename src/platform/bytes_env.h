// bytes_env.h - the Env through which a package held in memory is opened: an open of its one path
// for reading gives a File over the borrowed bytes, one for writing is refused, and every other
// path (the source of an add, a temporary copy) goes to the Env that was current when it was made.
#ifndef VFS_PLATFORM_BYTES_ENV_H_
#define VFS_PLATFORM_BYTES_ENV_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace VFS::platform {

class BytesEnv final : public Env {
 public:
  // `data` and `size` are borrowed: they must stay valid and unchanged while a File of this Env
  // is open.
  BytesEnv(std::string path, const void* data, size_t size)
      : path_(std::move(path)), data_(data), size_(size), next_(CurrentEnv()) {}

  // `path` in "rb": a PositionalReader over the bytes; in any other mode: null with errno EROFS.
  std::unique_ptr<File> Open(const std::string& path, const char* mode) override;
  std::unique_ptr<File> CreateNew(const std::string& name, TempFileKind kind,
                                  bool* taken) override {
    return next_->CreateNew(name, kind, taken);
  }
  std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                       const std::string& pattern) override {
    return next_->ListMatching(directory, pattern);
  }
  uint64_t LastWriteFileTime(const std::string& path) override {
    return path == path_ ? 0 : next_->LastWriteFileTime(path);
  }
  std::optional<FileId> IdOfPath(const std::string& path) override {
    return path == path_ ? std::nullopt : next_->IdOfPath(path);
  }
  void DebugOutput(const char* text) override { next_->DebugOutput(text); }
  void StandardOutput(const char* text) override { next_->StandardOutput(text); }

 private:
  std::string path_;
  const void* data_;
  size_t size_;
  Env* next_;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_BYTES_ENV_H_

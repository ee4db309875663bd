// env.cc - which Env the library uses, and what every platform shares.
#include "platform/env.h"

#include <algorithm>
#include <memory>

namespace VFS::platform {

namespace {

Env* g_env = nullptr;

// A SourceFile over the File of Open(path, "rb"): the size from a seek to its end, the bytes read
// on from the start.
class FileSource final : public SourceFile {
 public:
  FileSource(std::unique_ptr<File> file, const std::string& path, std::optional<uint64_t> writeTime)
      : file_(std::move(file)), path_(writeTime ? path : std::string()), writeTime_(writeTime) {
    size_ = file_->SeekToEnd() ? file_->Tell64() : -1;
  }
  int64_t Size() const override { return size_; }
  bool Restart() override { return file_->Seek(0); }
  bool ReadNext(void* buffer, size_t size) override { return file_->Read(buffer, size, 1) == 1; }
  std::optional<uint64_t> LastWriteFileTimeAs(const std::string& path) const override {
    if (!writeTime_ || path != path_) return std::nullopt;
    return writeTime_;
  }

 private:
  std::unique_ptr<File> file_;
  int64_t size_;
  const std::string path_;  // the name it was opened by, when writeTime_ is known
  const std::optional<uint64_t> writeTime_;
};

}  // namespace

std::unique_ptr<SourceFile> SourceOnFile(std::unique_ptr<File> file, const std::string& path,
                                         std::optional<uint64_t> writeTime) {
  return std::make_unique<FileSource>(std::move(file), path, writeTime);
}

std::unique_ptr<SourceFile> Env::OpenSource(const std::string& path) {
  std::unique_ptr<File> file = Open(path, "rb");
  if (file == nullptr) return nullptr;
  return SourceOnFile(std::move(file), path, std::nullopt);
}

Env* CurrentEnv() { return g_env != nullptr ? g_env : DefaultEnv(); }

void SetEnv(Env* env) { g_env = env; }

std::string ToLocalPath(const std::string& path) {
#if defined(_WIN32)
  // Windows takes both separators: the path goes to the system as given.
  return path;
#else
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
#endif
}

}  // namespace VFS::platform

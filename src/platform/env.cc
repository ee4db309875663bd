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
  explicit FileSource(std::unique_ptr<File> file) : file_(std::move(file)) {
    size_ = file_->SeekToEnd() ? file_->Tell64() : -1;
  }
  int64_t Size() const override { return size_; }
  bool Restart() override { return file_->Seek(0); }
  bool ReadNext(void* buffer, size_t size) override { return file_->Read(buffer, size, 1) == 1; }

 private:
  std::unique_ptr<File> file_;
  int64_t size_;
};

}  // namespace

std::unique_ptr<SourceFile> Env::OpenSource(const std::string& path) {
  std::unique_ptr<File> file = Open(path, "rb");
  if (file == nullptr) return nullptr;
  return std::make_unique<FileSource>(std::move(file));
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

// hooked_env.cc - a File wrapper that asks the fault hook exactly where the platform's file would
// make a stdio call, and otherwise passes every call on.
#include "support/hooked_env.h"

#include "platform/file_wrapper.h"

namespace vfs_test {

namespace {

using VFS::platform::File;

// Wraps the files that the base Env opens or creates, so that reads, writes, flushes, syncs and
// seeks first ask the Env's fault hook whether to fail. A refused operation returns its failure
// value without reaching the inner file, except that a refused read at an offset still moves the
// position there. The flush and sync hooks run after the inner file has succeeded. Each wrapper
// keeps a plain pointer to its Env, which must therefore outlive it.
class HookedFile final : public VFS::platform::FileWrapper {
 public:
  // The base class is initialized first, so it takes the raw pointer before inner is moved from.
  HookedFile(const HookedEnv* env, std::unique_ptr<File> inner)
      : FileWrapper(inner.get()), env_(env), inner_(std::move(inner)) {}

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
    *got = 0;
    // With the inner file at 100, a read at 100 asks about one read; a read at 40 asks about a
    // seek, then a read.
    const bool standing = StandsAt(offset);
    if (!standing && env_->Fails(IoOp::kSeek)) return false;
    if (env_->Fails(IoOp::kRead)) {
      // The seek happened; the read delivered nothing.
      if (!standing) inner_->SeekLater(static_cast<uint32_t>(offset));
      return true;
    }
    return inner_->ReadAt(offset, buffer, size, got);
  }
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override {
    return env_->Fails(IoOp::kRead) ? 0 : inner_->ReadPositional(offset, buffer, size);
  }
  bool Write(const void* data, size_t size) override {
    return !env_->Fails(IoOp::kWrite) && inner_->Write(data, size);
  }
  bool Flush() override {
    if (env_->Fails(IoOp::kFlush) || !inner_->Flush()) return false;
    env_->Flushed();
    return true;
  }
  bool Sync() override {
    if (env_->Fails(IoOp::kSync) || !inner_->Sync()) return false;
    env_->Synced();
    return true;
  }
  bool Seek(uint32_t offset) override { return !env_->Fails(IoOp::kSeek) && inner_->Seek(offset); }
  bool SeekToEnd() override { return !env_->Fails(IoOp::kSeek) && inner_->SeekToEnd(); }
  bool SeekLater(uint32_t offset) override {
    return !env_->Fails(IoOp::kSeek) && inner_->SeekLater(offset);
  }
  bool SeekForRead(uint32_t offset) override {
    if (StandsAt(offset)) return inner_->SeekForRead(offset);
    return !env_->Fails(IoOp::kSeek) && inner_->SeekForRead(offset);
  }
  size_t Read(void* buffer, size_t size, size_t count) override {
    return env_->Fails(IoOp::kRead) ? 0 : inner_->Read(buffer, size, count);
  }
  char* ReadLine(char* buffer, int capacity) override {
    return env_->Fails(IoOp::kRead) ? nullptr : inner_->ReadLine(buffer, capacity);
  }
  int ReadByte() override { return env_->Fails(IoOp::kRead) ? EOF : inner_->ReadByte(); }
  int ReadByteAt(uint32_t* position) override {
    const bool standing = StandsAt(*position);
    if (!standing && env_->Fails(IoOp::kSeek)) return VFS::platform::kSeekFailed;
    if (env_->Fails(IoOp::kRead)) {
      // Moves the inner file first, so that the position handed back is where the failed read
      // stood.
      if (!standing) inner_->SeekLater(*position);
      *position = inner_->Tell();
      return EOF;
    }
    return inner_->ReadByteAt(position);
  }
  // The rest (size, position, hints, host streams, identity, locks) passes on unhooked.

 private:
  // What the inner file would need no seek for.
  bool StandsAt(uint64_t offset) {
    // A file whose end-of-file indicator is set counts as needing a seek even at its own position.
    return !inner_->AtEnd() && inner_->Tell64() == static_cast<int64_t>(offset);
  }

  const HookedEnv* env_;
  std::unique_ptr<File> inner_;
};

}  // namespace

void HookedEnv::ClearHooks() {
  fault_ = nullptr;
  flush_ = nullptr;
  sync_ = nullptr;
  create_ = nullptr;
  debug_ = nullptr;
}

std::unique_ptr<File> HookedEnv::Open(const std::string& path, const char* mode) {
  // Asked before the base Env, so a refused open in mode "w" neither creates nor empties the file.
  if (Fails(IoOp::kOpen)) return nullptr;
  std::unique_ptr<File> file = base_->Open(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<HookedFile>(this, std::move(file));
}

std::unique_ptr<File> HookedEnv::CreateNew(const std::string& name,
                                           VFS::platform::TempFileKind kind, bool* taken) {
  if (taken != nullptr) *taken = false;
  // The fault hook is asked first; when it refuses, the create hook does not run.
  if (Fails(IoOp::kOpen) || (create_ && create_(kind, name))) return nullptr;
  std::unique_ptr<File> file = base_->CreateNew(name, kind, taken);
  if (file == nullptr) return nullptr;
  return std::make_unique<HookedFile>(this, std::move(file));
}

void HookedEnv::DebugOutput(const char* text) {
  if (debug_) debug_(text);
  base_->DebugOutput(text);
}

HookedEnv& TestEnv() {
  // Built on the first call and never deleted, so files closed during program exit still find
  // their Env.
  static HookedEnv* env = [] {
    auto* made = new HookedEnv(VFS::platform::DefaultEnv());
    VFS::platform::SetEnv(made);
    return made;
  }();
  return *env;
}

}  // namespace vfs_test

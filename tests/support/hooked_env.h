// hooked_env.h - the Env that every test runs on: the platform's own, with hooks that tests set to
// fail chosen file operations, to see each flush that reached the file, to refuse the creation of
// copy files and to capture the debug channel's texts.
//
// test_main.cc installs one HookedEnv over the default Env for the whole test program; with no
// hook set it passes every call straight on.
#ifndef VFS_TESTS_SUPPORT_HOOKED_ENV_H_
#define VFS_TESTS_SUPPORT_HOOKED_ENV_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vfs_test {

// The kinds of operation a fault hook can fail. Each stands where a plain stdio call would be
// made: a seek that the file serves from memory (SeekLater, ReadAt at a new offset) still counts.
enum class IoOp { kOpen, kRead, kWrite, kFlush, kSeek, kSync };

class HookedEnv final : public VFS::platform::Env {
 public:
  explicit HookedEnv(VFS::platform::Env* base) : base_(base) {}

  // Returns true when the operation must fail. Asked by every file of the Env and by every open.
  using FaultHook = std::function<bool(IoOp)>;
  // Called after every flush (or sync) that succeeded, on any file of the Env.
  using FlushHook = std::function<void()>;
  // Called before each creation of a copy file; true makes it fail (the name does not count as
  // taken).
  using CreateHook = std::function<bool(VFS::platform::TempFileKind, const std::string& name)>;
  // Called with every text sent to the debug channel.
  using DebugHook = std::function<void(const std::string&)>;

  // Each setter replaces its hook; an empty function removes it.
  void SetFaultHook(FaultHook hook) { fault_ = std::move(hook); }
  void SetFlushHook(FlushHook hook) { flush_ = std::move(hook); }
  void SetSyncHook(FlushHook hook) { sync_ = std::move(hook); }
  void SetCreateHook(CreateHook hook) { create_ = std::move(hook); }
  void SetDebugHook(DebugHook hook) { debug_ = std::move(hook); }
  void ClearHooks();

  bool Fails(IoOp op) const { return fault_ && fault_(op); }
  void Flushed() const {
    if (flush_) flush_();
  }
  void Synced() const {
    if (sync_) sync_();
  }

  std::unique_ptr<VFS::platform::File> Open(const std::string& path, const char* mode) override;
  std::unique_ptr<VFS::platform::File> CreateNew(const std::string& name,
                                                 VFS::platform::TempFileKind kind,
                                                 bool* taken) override;
  std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                       const std::string& pattern) override {
    return base_->ListMatching(directory, pattern);
  }
  uint64_t LastWriteFileTime(const std::string& path) override {
    return base_->LastWriteFileTime(path);
  }
  std::optional<VFS::platform::FileId> IdOfPath(const std::string& path) override {
    return base_->IdOfPath(path);
  }
  void DebugOutput(const char* text) override;
  void StandardOutput(const char* text) override { base_->StandardOutput(text); }

 private:
  VFS::platform::Env* base_;
  FaultHook fault_;
  FlushHook flush_;
  FlushHook sync_;
  CreateHook create_;
  DebugHook debug_;
};

// The Env that test_main.cc installed.
HookedEnv& TestEnv();

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_HOOKED_ENV_H_

// windows_file.h - the positional file of Windows: a file HANDLE read at absolute offsets, synced
// and locked through the handle. The CRT stdio stream over the same handle, the deferred position
// and the window are StreamFile's.
#ifndef VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_
#define VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_

#include <cstdio>

#include "platform/positional_file.h"

namespace VFS::platform {

// The volume serial number and file index of an open file handle (a HANDLE); nullopt when the
// system cannot tell them.
std::optional<FileId> IdOfHandle(void* handle);

class WindowsFile final : public PositionalFile {
 public:
  // Uses `handle` (a HANDLE), which stays its owner's (the stream's) to close. `writable`: it was
  // opened for writing (an exclusive lock is refused otherwise, as on POSIX).
  explicit WindowsFile(void* handle, bool writable = true) : handle_(handle), writable_(writable) {}
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override;
  // Writes stay the stream's.
  bool WritesAtOffsets() const override { return false; }
  size_t WriteAt(uint64_t /*offset*/, const void* /*data*/, size_t /*size*/) override { return 0; }
  uint64_t Size() override;
  bool SyncData() override;  // windows_sync.cc
  // LockFileEx and UnlockFileEx on bytes far past the data (windows_lock.cc).
  LockResult SetLock(LockMode mode) override;
  std::optional<FileId> Id() override { return IdOfHandle(handle_); }
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override;
  // A read-only view of a mapping of the handle (windows_mapping.cc).
  std::shared_ptr<const Mapping> Map(uint64_t size) override;

 private:
  void* const handle_;
  const bool writable_;
  LockMode held_ = LockMode::kNone;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_

// windows_file.h - the File of Windows: a CRT stdio stream over a file HANDLE, read at absolute
// offsets through the handle (the deferred position and the window are StreamFile's).
#ifndef VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_
#define VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_

#include <cstdio>

#include "platform/stream_file.h"

namespace VFS::platform {

// The volume serial number and file index of an open file handle (a HANDLE); nullopt when the
// system cannot tell them.
std::optional<FileId> IdOfHandle(void* handle);

class WindowsFile final : public StreamFile {
 public:
  // Takes `stream` over; it is closed with the File. `writable`: the handle was opened for
  // writing (an exclusive lock is refused otherwise, as on POSIX).
  explicit WindowsFile(FILE* stream, bool writable = true)
      : StreamFile(stream), writable_(writable) {}

  bool Flush() override;
  bool Sync() override;  // windows_sync.cc
  void Rewind() override;
  uint64_t Size() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override;
  std::optional<FileId> Id() override;
  // LockFileEx and UnlockFileEx on bytes far past the data (windows_lock.cc).
  LockResult SetLock(LockMode mode) override;

 private:
  size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) override;
  bool SeekStream(int64_t offset, int whence) override;
  int64_t TellStream() const override;
  bool OutputSettled() const override { return !unflushed_; }
  void BeforeWrite() override { unflushed_ = true; }

  // Bytes written through the stream may still wait in its buffer: the CRT has no __fpending, so
  // the file remembers a write until the next flush or seek.
  bool unflushed_ = false;
  bool writable_;
  LockMode held_ = LockMode::kNone;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_

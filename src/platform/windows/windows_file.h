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
  // Takes `stream` over; it is closed with the File.
  explicit WindowsFile(FILE* stream) : StreamFile(stream) {}

  bool Flush() override;
  void Rewind() override;
  uint64_t Size() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source) override;
  std::optional<FileId> Id() override;
  // Whole-file locks, when the interface declares them, are LockFileEx and UnlockFileEx on the
  // stream's handle.

 private:
  size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) override;
  bool SeekStream(int64_t offset, int whence) override;
  int64_t TellStream() const override;
  bool OutputSettled() const override { return !unflushed_; }
  void BeforeWrite() override { unflushed_ = true; }

  // Bytes written through the stream may still wait in its buffer: the CRT has no __fpending, so
  // the file remembers a write until the next flush or seek.
  bool unflushed_ = false;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_WINDOWS_WINDOWS_FILE_H_

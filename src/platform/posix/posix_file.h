// posix_file.h - the File of the POSIX platform: a stdio stream over a descriptor, read and (until
// the stream is handed out) written at absolute offsets through the descriptor (the deferred
// position and the window are StreamFile's), locked through its open file description.
#ifndef VFS_PLATFORM_POSIX_POSIX_FILE_H_
#define VFS_PLATFORM_POSIX_POSIX_FILE_H_

#include <cstdio>

#include "platform/stream_file.h"

namespace VFS::platform {

class PosixFile final : public StreamFile {
 public:
  // Takes `stream` over; it is closed with the File. `appending`: its descriptor was opened with
  // O_APPEND, where every write goes to the end whatever the offset, so writes stay stdio's.
  explicit PosixFile(FILE* stream, bool appending = false)
      : StreamFile(stream), appending_(appending) {}

  uint64_t Size() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override;
  std::optional<FileId> Id() override;
  LockResult SetLock(LockMode mode) override;
  bool Sync() override;  // posix_sync.cc

 private:
  // SetLock through flock(2), where open-file-description locks are missing.
  LockResult SetFlock(LockMode mode);

  size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) override;
  bool SeekStream(int64_t offset, int whence) override;
  int64_t TellStream() const override;
  bool OutputSettled() const override;
  bool WritesAtOffsets() const override { return !appending_; }
  size_t WriteRaw(uint64_t offset, const uint8_t* data, size_t size) override;
  void DropReadAhead() override;

  const bool appending_;
  // The descriptor's access mode (O_ACCMODE bits), asked once; -1 until then.
  int accessMode_ = -1;
  LockMode held_ = LockMode::kNone;  // the lock this File's description holds
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_POSIX_POSIX_FILE_H_

// posix_file.h - the File of the POSIX platform: a stdio stream over a descriptor, read at absolute
// offsets through the descriptor (the deferred position and the window are StreamFile's), locked
// through its open file description.
#ifndef VFS_PLATFORM_POSIX_POSIX_FILE_H_
#define VFS_PLATFORM_POSIX_POSIX_FILE_H_

#include <cstdio>

#include "platform/stream_file.h"

namespace VFS::platform {

class PosixFile final : public StreamFile {
 public:
  // Takes `stream` over; it is closed with the File.
  explicit PosixFile(FILE* stream) : StreamFile(stream) {}

  uint64_t Size() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source) override;
  std::optional<FileId> Id() override;
  LockResult SetLock(LockMode mode) override;

 private:
  // SetLock through flock(2), where open-file-description locks are missing.
  LockResult SetFlock(LockMode mode);

  size_t ReadRaw(uint64_t offset, uint8_t* buffer, size_t size) override;
  bool SeekStream(int64_t offset, int whence) override;
  int64_t TellStream() const override;
  bool OutputSettled() const override;

  LockMode held_ = LockMode::kNone;  // the lock this File's description holds
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_POSIX_POSIX_FILE_H_

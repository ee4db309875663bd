// borrowed_bytes.h - bytes that the host keeps in memory, read as a file at absolute offsets: the
// positional side of a package mounted from memory. The bytes are borrowed, never copied or
// written: the host keeps them alive and unchanged until the package is closed.
#ifndef VFS_PLATFORM_BORROWED_BYTES_H_
#define VFS_PLATFORM_BORROWED_BYTES_H_

#include <cstddef>
#include <cstdint>

#include "platform/positional_file.h"

namespace VFS::platform {

class BorrowedBytes final : public PositionalFile {
 public:
  BorrowedBytes(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override;
  bool WritesAtOffsets() const override { return false; }
  size_t WriteAt(uint64_t offset, const void* data, size_t size) override;
  uint64_t Size() override { return size_; }
  bool SyncData() override { return true; }  // nothing is ever written
  // Bytes in memory are no file another process could open: there is nothing to lock.
  LockResult SetLock(LockMode /*mode*/) override { return LockResult::kUnsupported; }
  std::optional<FileId> Id() override { return std::nullopt; }
  // A copy of the range in a temporary file (there is no descriptor to read in place).
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_BORROWED_BYTES_H_

// mapped_file.h - a positional file whose reads copy out of a read-only mapping of another
// positional file of the same open file; everything else goes to that file.
//
// The mapping is made at the first read and covers the file as long as it was then. A read past
// it asks the file's size and, when the file has grown (a write through any open of it), maps the
// file again, whole; a read that still finds no bytes there reads through the file, as a read at
// the end does. The mapping replaced stays valid while a read copies out of it or a caller holds
// it (Map): readers on other threads never see it go. Writes go to the file underneath; on POSIX
// and Windows a shared mapping shows them once they reach the file.
#ifndef VFS_PLATFORM_MAPPED_FILE_H_
#define VFS_PLATFORM_MAPPED_FILE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/positional_file.h"

namespace VFS::platform {

class MappedFile final : public PositionalFile {
 public:
  // `file` is not owned and must outlive this one.
  explicit MappedFile(PositionalFile* file) : file_(file) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override;
  bool WritesAtOffsets() const override { return file_->WritesAtOffsets(); }
  size_t WriteAt(uint64_t offset, const void* data, size_t size) override {
    return file_->WriteAt(offset, data, size);
  }
  uint64_t Size() override { return file_->Size(); }
  bool SyncData() override { return file_->SyncData(); }
  LockResult SetLock(LockMode mode) override { return file_->SetLock(mode); }
  std::optional<FileId> Id() override { return file_->Id(); }
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override {
    return file_->OpenRangeStream(start, size, source, std::move(pin));
  }
  // The current mapping when it holds `size` bytes, else a new one of the whole file, which then
  // becomes the current one; null when the file holds fewer bytes or cannot be mapped.
  std::shared_ptr<const Mapping> Map(uint64_t size) override;

 private:
  // Copies what the current mapping holds of [offset, offset + size); the bytes copied.
  size_t CopyOut(uint64_t offset, uint8_t* buffer, size_t size);
  // Maps the file again when it has grown past the current mapping (none: when it holds bytes).
  // Returns the file's size as asked, 0 when it could not be told; `*mapped` says whether the
  // current mapping holds the whole of it.
  uint64_t FollowGrowth(bool* mapped);
  // Makes a mapping of `size` bytes the current one. REQUIRES: mutex_ held.
  bool Remap(uint64_t size);

  PositionalFile* const file_;
  // The current mapping, for the readers; owned by owner_.
  std::atomic<const Mapping*> current_{nullptr};
  // Reads copying out of a mapping now: a replaced mapping is let go only when there are none.
  std::atomic<uint32_t> copying_{0};
  std::mutex mutex_;
  std::shared_ptr<const Mapping> owner_;                 // guarded by mutex_
  std::vector<std::shared_ptr<const Mapping>> retired_;  // guarded by mutex_
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_MAPPED_FILE_H_

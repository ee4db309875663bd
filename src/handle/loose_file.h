// loose_file.h - the IFile of a loose file in a mounted directory (a development overlay).
//
// The handle opens the file itself for reading and reads it at absolute offsets from a position of
// its own; its size and time are those the system gave at the open. GetStdFile hands out the
// handle's own stdio stream of the file, placed where the handle stands (no copy is made, image
// or not). A handle is used by one thread at a time; different handles may be used at once.
//
// Handles belong to the pool of their overlay (LoosePool), which reuses closed ones and frees
// them all when the overlay goes: closing a handle never frees it.
#ifndef VFS_HANDLE_LOOSE_FILE_H_
#define VFS_HANDLE_LOOSE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "vfs.h"

namespace VFS {

class LooseFile;

// Where a closed loose handle goes back to.
class LoosePool {
 public:
  virtual ~LoosePool() = default;
  virtual void Release(LooseFile* handle) = 0;
};

// The names of one directory of an overlay as a listing found them, shared by the handles that
// walk it (stored names, in the listing's order).
using LooseListing = std::shared_ptr<const std::vector<std::string>>;

class LooseFile final : public IFile {
 public:
  explicit LooseFile(LoosePool* pool) : pool_(pool) {}
  LooseFile(const LooseFile&) = delete;
  LooseFile& operator=(const LooseFile&) = delete;

  // Opens the local file `localPath` under the stored name `name`; false (the handle stays
  // closed) when it cannot be opened as a regular file.
  bool Open(platform::Env* env, const std::string& localPath, const std::string& name);
  // The listing this handle stands in, and its place there, for FindNextFileInDir.
  void SetListing(LooseListing listing, size_t index) {
    listing_ = std::move(listing);
    listIndex_ = index;
  }
  const LooseListing& listing() const { return listing_; }
  size_t listIndex() const { return listIndex_; }
  LoosePool* pool() const { return pool_; }
  bool isOpen() const { return open_; }
  // A read-only stream over exactly the file (OpenStdStream), through its own descriptor; null
  // with errno set when none can be made.
  FILE* OpenRangeStream();

  FILE* GetStdFile() override;
  uint32_t Read(void* buffer, uint32_t size, uint32_t count) override;
  uint32_t GetSize() override { return size_; }
  uint64_t GetFileTime() override { return fileTime_; }
  uint32_t GetStreamOffset() override { return position_; }
  int32_t Tell() override { return static_cast<int32_t>(position_); }
  int32_t Seek(uint32_t offset, int32_t whence) override;
  int32_t CloseRef(IFile** pp) override;
  int32_t Eof() override { return position_ >= size_ ? 1 : 0; }
  char* Gets(char* buffer, int32_t n) override;
  int32_t Getc() override;
  void Close() override;
  int64_t SyncPosition() override { return position_; }
  const char* GetName() override { return open_ ? name_.c_str() : ""; }

 private:
  // Bytes read at the position, at most `size`, never past the size taken at the open.
  size_t ReadHere(void* buffer, size_t size);

  LoosePool* pool_;
  std::unique_ptr<platform::File> file_;
  std::string name_;
  uint32_t size_ = 0;
  uint64_t fileTime_ = 0;
  uint32_t position_ = 0;
  bool open_ = false;
  LooseListing listing_;
  size_t listIndex_ = 0;
};

}  // namespace VFS

#endif  // VFS_HANDLE_LOOSE_FILE_H_

// posix_file.h - the positional file of the POSIX platform: a descriptor read and written at
// absolute offsets (pread, pwrite), synced, and locked through its open file description. The
// stdio stream over the same descriptor, the deferred position and the window are StreamFile's.
#ifndef VFS_PLATFORM_POSIX_POSIX_FILE_H_
#define VFS_PLATFORM_POSIX_POSIX_FILE_H_

#include <cstdio>

#include "platform/positional_file.h"

namespace VFS::platform {

class PosixFile final : public PositionalFile {
 public:
  // Uses `fd`, which stays its owner's (the stream's) to close, after this File is gone.
  // `appending`: it was opened with O_APPEND, where every write goes to the end whatever the
  // offset, so writes stay stdio's.
  explicit PosixFile(int fd, bool appending = false) : fd_(fd), appending_(appending) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override;
  bool WritesAtOffsets() const override { return !appending_; }
  size_t WriteAt(uint64_t offset, const void* data, size_t size) override;
  uint64_t Size() override;
  bool SyncData() override;  // posix_sync.cc
  LockResult SetLock(LockMode mode) override;
  std::optional<FileId> Id() override;
  FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                        std::shared_ptr<void> pin) override;
  // mmap of the descriptor, shared and read-only (posix_mapping.cc).
  std::shared_ptr<const Mapping> Map(uint64_t size) override;

 private:
  // SetLock through flock(2), where open-file-description locks are missing.
  LockResult SetFlock(LockMode mode);

  // SetLock and SetFlock run with the mutex of the locked files held (posix_lock.cc).
  // Records that the description holds `mode` now, joining or leaving the locked files.
  void Held(LockMode mode);
  void JoinLockedFiles();
  void LeaveLockedFiles();
  // In a child made by fork, on the single thread there is: gives the file a description of its
  // own holding a shared lock of its own, where that can be had.
  void OwnDescriptionAfterFork();
  // The fork handlers (pthread_atfork): the list stays as it is across the fork, and the child
  // calls OwnDescriptionAfterFork for each of its files.
  static void BeforeFork();
  static void ParentAfterFork();
  static void ChildAfterFork();

  const int fd_;
  const bool appending_;
  // The descriptor's access mode (O_ACCMODE bits), asked once; -1 until then.
  int accessMode_ = -1;
  LockMode held_ = LockMode::kNone;  // the lock this File's description holds
  // In a child made by fork while this File held a lock: the File was opened by the parent, whose
  // view of the package the child goes on with. It never converts to exclusive here.
  bool forked_ = false;
  // With forked_: the descriptor names a description of the child's own, with a shared lock of
  // its own (else it still shares the parent's description, and with it the parent's lock, which
  // the child must leave as it is).
  bool ownDescription_ = false;
  // Linked among the files that hold a lock while held_ is not kNone.
  bool joined_ = false;
  PosixFile* prevLocked_ = nullptr;
  PosixFile* nextLocked_ = nullptr;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_POSIX_POSIX_FILE_H_

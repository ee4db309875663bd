// cvfile.h - the package-backed implementation of IFile.
//
// A handle reads one stored file of one package. Positions are absolute offsets in the package;
// the stored data spans [dataStart, dataStart + size) and reads never leave it. The handle's
// position is its own. On the thread that keeps the package stream's position (the first thread
// that used the package's handles: Package::KeepsStreamPosition) a handle reads through the
// package's current stream under the stream lock, seeking to its own position before every
// access, so that the stream stands where a host that looks at it expects it. On every other
// thread it reads through the package's reader at absolute offsets, with no lock, into a window
// of its own: the bytes of an open handle's data never change in this process while it is open.
//
// A handle is used by one thread at a time; different handles may be used at once.
//
// Closing a handle never frees it: it goes back to the manager's pool (handle_pool.h) in the closed
// state, every field zero.
#ifndef VFS_HANDLE_CVFILE_H_
#define VFS_HANDLE_CVFILE_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "format/content_hash.h"
#include "format/records.h"
#include "handle/handle_pool.h"
#include "package/held_slots.h"
#include "package/package.h"
#include "platform/env.h"
#include "vfs.h"

namespace VFS {

class CVFile final : public IFile {
 public:
  CVFile() = default;
  // Takes the handle off its pool's lists (a host may destroy a handle through the interface).
  ~CVFile() override;
  // A handle owns a temporary stream and sits on a pool's list: it is never copied.
  CVFile(const CVFile&) = delete;
  CVFile& operator=(const CVFile&) = delete;

  FILE* GetStdFile() override;
  uint32_t Read(void* buffer, uint32_t size, uint32_t count) override;
  uint32_t GetSize() override;
  uint64_t GetFileTime() override;
  uint32_t GetStreamOffset() override;
  int32_t Tell() override;
  int32_t Seek(uint32_t offset, int32_t whence) override;
  int32_t CloseRef(IFile** pp) override;
  int32_t Eof() override;
  char* Gets(char* buffer, int32_t n) override;
  int32_t Getc() override;
  void Close() override;
  int64_t SyncPosition() override;
  const char* GetName() override;

  // Opens the handle on the record at `recordOffset` of `package`: reads the 228-byte record and
  // stands at the first data byte. False when the package is null or has no stream. With
  // `byName`, the record was found by a lookup of this thread (Package::FindRecord): one that does
  // not carry the name looked up is no record of that file (a damaged entry, or one that a later
  // add came to lie under) and opens as an empty file with an empty name, as a record past the
  // end of the package does, so that it hands out no bytes.
  bool Open(uint32_t recordOffset, Package* package, bool byName = false);
  // Opens the handle on a slot that `package` opened (Package::OpenSlot, DirWalk).
  // The handle holds that slot, and the next one of its directory list, until it closes.
  // REQUIRES: `package` is not null.
  void Adopt(const Package::OpenedSlot& slot, Package* package);
  // The handle's slot as the package opened it, for the walk that continues from it.
  Package::OpenedSlot slot() const;

  Package* package() const { return package_; }
  // The package while the handle is open on it; null once Close no longer touches the package.
  // Safe to ask from any thread (the manager asks it before it unmounts a package).
  Package* openOn() const { return openOn_.load(std::memory_order_acquire); }
  const FileRecord& record() const { return record_; }
  uint32_t dataStart() const { return dataStart_; }
  uint32_t position() const { return position_; }
  bool inUse() const { return inUse_; }
  // Set by the pool that hands the handle out (handle_pool.cc): marks it active and names the pool
  // that Close returns it to and that destruction takes it off.
  void SetActiveIn(HandlePool* pool) {
    pool_ = pool;
    inUse_ = true;
  }

  // Records visited by the directory walk that led to this handle (see DirWalk::Next).
  uint64_t walkSteps() const { return walkSteps_; }

  // True once the handle, opened while SetVerifyReads was on, has read its stored file through to
  // the end in order and found that the bytes do not match the record's content hash: the read
  // that reached the end delivered nothing, and every later read delivers nothing.
  bool contentMismatch() const { return check_ == Check::kMismatch; }

 private:
  friend class HandlePool;

  // The handle's place on one of its pool's lists (handle_pool.h); all null and kNone when it is
  // on neither.
  struct PoolLinks {
    CVFile* prev = nullptr;
    CVFile* next = nullptr;
    HandlePool::Membership membership = HandlePool::Membership::kNone;
    size_t shard = 0;  // the shard of pool_ the handle belongs to
  };

  // The package's current file; null when closed or when the package has none.
  platform::File* SharedFile() const;
  // SharedFile for the host, which calls stdio on it directly (GetStdFile): lent by the package
  // until this handle closes or lends its current stream instead.
  FILE* HostStream();
  // Gives the lent stream, if any, back to the package.
  void ReturnLentStream();
  uint32_t DataEnd() const { return dataStart_ + record_.size; }
  // Bytes between the position and the end of the data; 0 outside the data.
  uint32_t Remaining() const;
  // Notes a read that met the end of the package file before the end of the data.
  void NoteShortRead() { readableEnd_ = position_; }
  // Copies the stored file into a new temporary stream (extraction.cc).
  FILE* ExtractToTemp();

  // The calls through the package's stream (the caller holds the stream lock), and through the
  // reader.
  uint32_t ReadThroughStream(void* buffer, uint32_t size, uint32_t count);
  char* GetsThroughStream(char* buffer, int32_t n);
  int32_t GetcThroughStream();
  uint32_t ReadPositional(void* buffer, uint32_t size, uint32_t count);
  char* GetsPositional(char* buffer, int32_t n);
  int32_t GetcPositional();
  // Getc of a handle that checks its bytes against their hash (SetVerifyReads).
  int32_t GetcChecked();
  // Copies up to `size` bytes of the data from the position on, through the window; the bytes
  // copied (fewer where the package file ends or cannot be read).
  size_t CopyPositional(uint8_t* out, size_t size);
  // Fills the window from `at` (inside the data) on, at most to its end; false when nothing
  // could be read there.
  bool FillWindow(uint32_t at);
  // The window's data bytes: behind the room for a record (kSlotOverhead).
  uint8_t* WindowData() const { return window_.get() + kSlotOverhead; }
  bool WindowHolds(uint32_t at) const { return at >= windowStart_ && at - windowStart_ < windowSize_; }

  // The content check of a handle opened while SetVerifyReads was on, on a record with a hash.
  // Bytes are fed to the hasher as reads deliver them, each once, while the reads cover the data
  // in order from its first byte (a read may go back over bytes already fed); a read that starts
  // past the bytes fed ends the check for this handle, unjudged.
  enum class Check : uint8_t { kOff, kFeeding, kMismatch };
  void StartCheck();
  // Feeds what a read delivered, the data bytes [from, to) at `bytes`; false when they complete
  // the data and it does not match (the read then delivers nothing).
  bool CheckRead(uint32_t from, const void* bytes, uint32_t to);

  Package* package_ = nullptr;
  FileRecord record_{};
  uint32_t dataStart_ = 0;
  uint32_t position_ = 0;
  bool open_ = false;  // Open succeeded and Close has not run
  std::unique_ptr<platform::File> temp_;  // the copy that GetStdFile handed out last
  // The package stream that GetStdFile handed to the host, lent by package_ (not owned): it stays
  // open until this handle gives it back. Not given back when a host destroys an open handle, since
  // its package may be gone by then; the package closes it at its own destruction.
  platform::File* lentFile_ = nullptr;
  bool inUse_ = false;  // on the active list of pool_
  uint32_t savedStreamPos_ = 0;
  HandlePool* pool_ = nullptr;  // the pool that made or last handed out the handle; not owned
  PoolLinks poolLinks_;         // kept by pool_ alone
  uint64_t walkSteps_ = 0;
  // The slots this handle keeps from reuse while it is open (Package::HoldForHandle); given back
  // at Close, and at destruction also when the package is gone by then.
  SlotHold hold_;
  // Where the package file ended under a read inside the data (0 = never met): the
  // stored file ends there for this handle, so that a host reading until Eof always stops.
  uint32_t readableEnd_ = 0;
  std::atomic<Package*> openOn_{nullptr};
  // Bytes [windowStart_, windowStart_ + windowSize_) of the data, read through the reader, at
  // WindowData().
  std::unique_ptr<uint8_t[]> window_;
  uint32_t windowStart_ = 0;
  uint32_t windowSize_ = 0;
  std::unique_ptr<ContentHasher> hasher_;  // kept for the handle's next open
  uint32_t hashedTo_ = 0;                  // the bytes before this offset have been fed
  Check check_ = Check::kOff;
};

}  // namespace VFS

#endif  // VFS_HANDLE_CVFILE_H_

// package.h - one opened package file: its file object, its header copy, its in-memory index and
// its directory map.
//
// The package owns its one File (platform/env.h), opened through the Env it was made with; every
// handle on a stored file of the package reads through the package's current file (the writing
// operations replace it when they reopen the package). The header copy (header_copy.h) is the
// working copy: it is read once at open and written back whole at offset 0 by the operations that
// change the package.
// The index holds every live entry of the file and is kept in step by the operations that add and
// delete.
//
// The member functions are implemented in one file per concern:
//   package.cc          opening, index load, lookups, reopening, the sync a batch owes
//   dir_walk.cc         finding a directory by a host's name, and the walk over its file list
//   write_cache.cc      what the writing operations remember of the file between calls
//   lent_streams.cc     the streams handed to the host, kept open across reopens
//   record_slots.cc     reading a stored file's record as a handle opens it, and how much with it
//   held_slots.cc       the slots that open handles hold against reuse
//   held_apply.cc       the writes that a batch holds back (held_writes.h), and writing them out
// The package hands out record offsets and records; the layers above make handles of them
// (vfs/handles.h).
#ifndef VFS_PACKAGE_PACKAGE_H_
#define VFS_PACKAGE_PACKAGE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "format/entry_key.h"
#include "format/records.h"
#include "package/dir_tree.h"
#include "package/entry_index.h"
#include "package/header_copy.h"
#include "package/held_slots.h"
#include "package/held_writes.h"
#include "package/index_chain.h"
#include "package/occupancy_map.h"
#include "package/open_lock.h"
#include "package/read_cache.h"
#include "package/record_spans.h"
#include "platform/compiler.h"
#include "platform/env.h"
#include "platform/keeper_lock.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

class PackageEditor;

// The most that a handle's open reads in one go (Package::OpenReadSize): the record, its
// SpaceBlock and 16 KiB of data, so that a file of up to 16 KiB costs one system call.
constexpr size_t kMostOpenRead = kSlotOverhead + 16 * 1024;

class Package {
 public:
  // Every file of the package is opened through `env` (null: the Env current at construction).
  explicit Package(platform::Env* env = nullptr)
      : env_(env != nullptr ? env : platform::CurrentEnv()) {}
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // ---- Opening and lookup ----

  // Opens the file at `localPath` for reading, takes the lock between processes that the
  // process-wide setting asks for (open_lock.h) before anything is read, checks the header (read
  // whole, version 1), lower-cases the root prefix and loads the index chain from offset 240.
  // `key` is the registry's normalized path. False when the file cannot be opened, another
  // process holds a conflicting lock (lock().refused is then set) or the header is refused.
  bool OpenPackage(const std::string& key, const std::string& localPath);

  // Loads every live entry of the index chain starting at `start`. A chain that loops back or runs
  // longer than the file can hold ends; a block whose count claims more places than the file holds
  // contributes the places that are there.
  void LoadIndex(uint32_t start);

  // Whether the index holds `path` (normalized against the root prefix). False for null or "" and
  // for a path whose relative name is empty (the root prefix itself, or ending right after it).
  bool Exists(const char* path) const;
  // The record offset of `path`, or 0 when the index does not hold it (or Exists would be false).
  uint32_t FindRecord(const char* path) const;
  // Whether `record` carries the relative name that the calling thread's last lookup (Exists,
  // FindRecord) looked for: the record that an entry leads to is that file's only when it does.
  // Stored names are normalized, so the name itself is compared, which costs no digest.
  static bool CarriesLookedUpName(const FileRecord& record);
  // The key of a host path: normalized against the root prefix, the prefix cut where it occurs.
  EntryKey KeyOf(const char* path) const;

  // Opens the file again in `mode` and makes that the package's stream, closing the old one. When
  // the open fails, false is returned and the old stream stays.
  bool Reopen(const char* mode);
  // Reopen("r+b") for an add or a delete, unless the stream already reads and writes and has
  // never been handed to the host (stream(), LendStream): that one is kept, placed at offset 0,
  // where a fresh stream stands. Nothing else of a stream the host never saw tells it from a new
  // one, and keeping it saves the open, the close and the bytes read again through a new stream.
  bool ReopenForWriting();
  // Whether ReopenForWriting would keep the stream.
  bool KeepsStreamForWriting() const { return file_ != nullptr && unseenWritable_; }

  // Size of the package file in bytes as the stream sees it; 0 without a stream. Inside an add
  // or a delete the size is asked of the system once and then remembered, until a write through
  // the stream reaches past it or the stream is replaced: nothing else changes the file's size
  // while the package is written (open_lock.h).
  uint64_t FileSize() const;

  const std::string& path() const { return path_; }
  const std::string& localPath() const { return localPath_; }
  // The package's stream for a caller that may call stdio on it directly: any position kept in
  // memory is applied first, and from then on the stream is moved at once by every operation.
  FILE* stream() const;
  // The package's file as handles and the package's own operations use it: through its calls
  // only, which may keep its position in memory. Null before the package is opened.
  platform::File* file() const { return file_.get(); }
  platform::Env* env() const { return env_; }
  // A second File on the package, opened with it and never replaced: positional reads from any
  // thread (File::ReadPositional) and the lock between processes go through it. Null before the
  // package is opened. What shares its descriptor keeps its lock: the range streams of
  // OpenStdStream do so on purpose, so that the package stays locked while they read it.
  platform::File* reader() const { return reader_.get(); }
  // The lock between processes that the reader holds (open_lock.h).
  const HeldLock& lock() const { return lock_; }

  // ---- Threads ----
  //
  // Lookups and handle opens hold `accessLock` shared; adds, deletes and directory walks, which
  // change the index, the directory copies and what the writes remember, hold it exclusive.
  // Every use of the package's stream (file(): its position, its window, its writes) holds
  // `streamLock`, taken after `accessLock`. The reader is used without a lock (ReadPositional).
  platform::ReadMostlyLock& accessLock() const { return access_; }
  // The thread that keeps the stream's position takes it as its keeper (platform::KeeperHold);
  // every other use takes it as a plain lock.
  platform::KeeperLock& streamLock() const { return streamLock_; }
  // Whether handle calls made on the calling thread keep the stream's position, as every handle
  // call does when one thread uses the package's handles: true for the first thread that asks
  // (it keeps the position from then on), false for every other thread, whose handle calls read
  // through the reader and leave the stream alone.
  bool KeepsStreamPosition() const {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id keeper = streamKeeper_.load(std::memory_order_acquire);
    if (keeper == me) return true;
    if (keeper != std::thread::id()) return false;
    return ClaimStream(me);
  }

  // ---- Streams lent to the host (lent_streams.cc) ----
  //
  // GetStdFile hands the host the package's current stream, and the host may keep using it until
  // its handle closes. So a lent stream is never closed under the host: when an add or a delete
  // replaces the package's stream (Reopen), a lent one stays open beside the new one until the
  // last handle that lent it gives it back, or the package is destroyed. A stream so replaced is
  // no longer the package's: nothing of the library reads, seeks or writes it again.

  // The current file, whose stream (File::HostStream) is handed to the host, counted as lent once
  // more; null without a stream. A file opened for writing is never lent: it is first replaced by
  // one that only reads (ReopenForReading; null when that cannot be opened), so that a host's
  // write through a lent stream always fails. Each LendStream is matched by one ReturnStream of the file it
  // gave.
  platform::File* LendStream();
  // Gives back one lending of `file`; a replaced file is closed with its last one.
  void ReturnStream(platform::File* file);
  // Called when an add or a delete is over: once the package has lent its stream, the stream
  // that the write opened for writing is replaced by one that only reads, at the same position,
  // so that the next GetStdFile hands out the package's current stream as it did before any
  // write. A package that never lent its stream keeps the writing one for the next write.
  void EndWrites();
  const PackageHeader& header() const { return header_.fields(); }
  const std::string& rootPrefix() const { return header_.rootPrefix(); }
  const EntryIndex& index() const { return index_; }

  // ---- Record slots, as handles open them (record_slots.cc) ----

  // A stored file's record as a handle opens it.
  struct OpenedSlot {
    FileRecord record{};     // as read; what could not be read keeps what the caller put there
    uint32_t dataStart = 0;  // the first data byte: the record's offset + kSlotOverhead
    uint32_t savedPosition = 0;  // where the file stood before OpenSlot
    uint64_t walkSteps = 0;      // records a directory walk visited to reach it (NextInDir)
  };
  // Reads the record and the SpaceBlock at `recordOffset` in one read and leaves the file's
  // position at the data. The name in `slot->record` ends inside its field, and a record whose
  // data would run past 4 GiB holds nothing. False, with nothing read, without a file. With
  // `readSize` above kSlotOverhead the file is told that reads of that many bytes from the record
  // on follow (File::ExpectReads), so that the read of the record may bring the data along.
  bool OpenSlot(uint32_t recordOffset, OpenedSlot* slot, size_t readSize = 0);
  // OpenSlot through the reader, for a thread that does not keep the stream's position: the
  // stream is not touched and `slot->savedPosition` is 0. Reads `capacity` bytes (at least
  // kSlotOverhead) from the record on into `buffer` in one read, so that a small file's data
  // comes with its record; `*got` is the bytes read. Safe beside other threads.
  bool OpenSlotPositional(uint32_t recordOffset, OpenedSlot* slot, uint8_t* buffer,
                          size_t capacity, size_t* got) const;
  // What closing a handle on `slot` does to the file: its position goes back to where it stood
  // before the open, unless that was 0.
  void CloseSlot(const OpenedSlot& slot);
  // How many bytes from `recordOffset` on a handle's open reads in one go: the record, its
  // SpaceBlock and its slot's data up to the next record (record_spans.h), at most
  // kMostOpenRead; kSlotOverhead + 4 KiB where the slot's end is not known. The record offsets
  // are taken from the index at the first call; a record added later has no known end. Safe
  // beside other threads that hold accessLock.
  size_t OpenReadSize(uint32_t recordOffset) const;

  // ---- Held slots (held_slots.cc) ----
  //
  // A slot that an open handle of this process holds is never reused by an add: FindFreeSlot
  // passes over it as over a slot too small, and a replacement of a held copy writes the new copy
  // into another slot. Its bytes stay as they are (a delete still puts it onto the free-slot list,
  // which rewrites only its first 80 bytes, never its data), so the handle reads the file it
  // opened until it closes. With nothing held, every add chooses as it always has. Holds are
  // counted, and safe to take and give back from any thread, also while an add runs.

  // Adds one hold of the slot at `recordOffset`; ReleaseSlot gives one back (nothing when none).
  void HoldSlot(uint32_t recordOffset);
  void ReleaseSlot(uint32_t recordOffset);
  // Whether the slot at `recordOffset` has a hold at present.
  bool SlotHeld(uint32_t recordOffset) const;
  // What a handle opened on `slot` holds, in place of what `hold` held: the slot of its record,
  // and the slot of the next record of its directory's list (record.nextInDir, when not 0), where
  // a directory walk from it goes on (NextInDir), so that no file stored meanwhile takes that
  // place. The holds are given back through `hold`, which may outlive the package.
  void HoldForHandle(const OpenedSlot& slot, SlotHold* hold);
  // What a stream that reads a stored file's data past the handles (OpenStdStream) holds, in
  // place of what `hold` held: the slot of the record at `recordOffset`, until `hold` gives it
  // back.
  void HoldForStream(uint32_t recordOffset, SlotHold* hold);

  // ---- Directory tree (dir_tree.h; the walks in dir_walk.cc) ----
  //
  // The copies of the directory nodes are the package's DirTree; the calls here hand it the
  // package's current file and the header's rootDirOffset.

  // Releases every node copy, and forgets what the writing operations remember of the file (the
  // occupancy map included): both are read afresh at their next need.
  void ClearDirMap();
  // Loads the tree on first need (rootDirOffset set and map empty).
  void EnsureDirTree() { tree_.Ensure(file_.get(), header_.rootDirOffset()); }
  // The copy of the directory `dir` (normalized, root prefix cut; a directory is named with its
  // trailing separator, the root with ""), or null. Only the package's own operations change a
  // copy, each time together with the node in the file.
  DirNode* FindDir(const char* dir);
  // The copy stored under exactly `name`, or null.
  DirNode* FindDirExact(const std::string& name) { return tree_.Find(name); }
  // The node's own offset, from the link that points at it (DirTree::OwnOffset).
  uint32_t OwnOffset(const DirNode& node) {
    return DirTree::OwnOffset(reads(), node, header_.rootDirOffset());
  }
  // The first file of `dir` whose extension is `ext` (null: every file), opened into `*slot`;
  // false when there is none.
  bool FirstInDir(const char* dir, const char* ext, OpenedSlot* slot);
  // The next matching file of the list after `from`, a slot that was opened by FirstInDir or
  // NextInDir and has been closed since; false at the end. Counted across the calls that continue
  // it (OpenedSlot::walkSteps), a walk opens at most as many records as the file can hold, so a
  // list that loops back ends.
  // Both hand out only live files of the directory: records that name the directory's node and
  // whose name's key the index maps to them. A record that is not (a file deleted while a listing
  // stood before it) is skipped, and the walk goes on with the list as the file holds it.
  bool NextInDir(const OpenedSlot& from, const char* ext, OpenedSlot* slot);

  const DirTree::Nodes& dirMap() const { return tree_.nodes(); }

  // ---- What the writing operations remember (write_cache.cc) ----
  //
  // An add or a delete starts from the directory copies as a fresh read of the tree gives them,
  // and looks for the first index block with room along the chain from 240. Rather than read both
  // again each time, the package keeps them from one operation to the next: the copies and the
  // chain's block heads follow every write made through the package's stream, which reports each
  // one (platform::WatchWrites). They are given up, and read afresh at the next need, when a write
  // touches them in a way the operations themselves never do (a record written over a directory
  // node, a link that changes to a node not yet known), when an operation fails, and from the
  // start for a tree or chain that a fresh read would not give back from what is kept (nodes met
  // twice, two directories of one name, records that overlap, a node whose own offset its links
  // do not give, a chain that does not end with a 0 link). The package file gets the same bytes
  // either way.

  // With `on`, every add and delete reads the tree and walks the index chain afresh (tests compare
  // the package files that the two ways make).
  void SetStraightforwardWrites(bool on) { straightforward_ = on; }

 private:
  // The editor stores and deletes files through the package's file, header copy and index.
  friend class PackageEditor;

  // Whether `record`, read at `recordOffset`, is a live file of the directory node at `dirNode`
  // (0: of any directory): the index maps the key of its name to it.
  bool IsLiveFileOf(uint32_t recordOffset, const FileRecord& record, uint32_t dirNode) const;
  // The directory walk from the record at `next`; `from` is the record whose link led there (0 for
  // a directory's first file), `dirNode` the directory node its records name (0 until the first
  // live one names it), `steps` the records visited so far.
  bool WalkFileList(uint32_t from, uint32_t next, uint32_t dirNode, const char* ext,
                    uint64_t steps, OpenedSlot* found);
  // Reads the record at `offset` through the package's stream and puts the stream back where it
  // stood.
  bool ReadRecordInPlace(uint32_t offset, FileRecord* record);

  // Writes the header copy whole at offset 0 and flushes (HeaderCopy::Write), its count first
  // settled to the index's when a write stopped part-way left it one off.
  bool WriteHeader() {
    header_.SettleFileCount(index_.size());
    return header_.Write(file_.get());
  }

  // Syncs the writes that a batch left unsynced (PackageEditor::SyncOwed); also when the package
  // goes while a batch is open. Writes out what the batch held first (ApplyHeld), and gives the
  // package back to other processes.
  bool SyncOwed();

  // ---- Writes held by a batch (held_writes.h, held_apply.cc) ----

  // An add inside a batch begins: from here on its writes below the file's end are held, and the
  // package stays this process's alone (open_lock.h) until the batch ends.
  void HoldLinkingWrites();
  // Writes out what is held, phase by phase with a sync before each (when writes are unsynced and
  // the level syncs), and stops holding. False when a write or a sync failed: what is held is then
  // dropped and every copy of the file is read again at its next need, since the file holds
  // only a part of it. Never destroys the package's file.
  bool ApplyHeld();
  // `file` as the package reads and writes it: through a HeldFile while the batch holds.
  std::unique_ptr<platform::File> ThroughHeld(std::unique_ptr<platform::File> file);
  // After the batch: the package's file without the HeldFile (unless it is lent), and the lock
  // between processes as it was before the batch.
  void EndHolding();
  // Closes the current file, being replaced or the last at destruction, unless it is lent: a lent
  // one is kept open among the retired files until it is returned.
  void RetireFile();
  // Reopen("rb"), the new stream placed where the old one stood; false when either fails (the
  // package then keeps the stream it had, or the new one at 0).
  bool ReopenForReading();
  // ---- write_cache.cc ----

  // Makes the package's current file report its writes to NoteWrite.
  void WatchStream();
  struct WriteTap final : platform::WriteObserver {
    explicit WriteTap(Package* package) : package(package) {}
    void OnWrite(uint64_t offset, const void* data, size_t size) override {
      package->NoteWrite(offset, data, size);
    }
    Package* package;
  };
  // A write of `size` bytes at `offset` went through the stream.
  void NoteWrite(uint64_t offset, const void* data, size_t size);
  // Whether the spans kept in readCache_ (and a size remembered from the last add or delete) are
  // still what the file holds: the reader holds its lock, so no other process has written since,
  // and every write of this process went through the stream, which the host has never been
  // handed (read_cache.h).
  bool CopiesHold() const;
  // After memory was refused inside an add or a delete: every copy of what the file holds is
  // dropped and the index is marked stale, since the call may have left any of them half updated
  // (the file itself holds what a crash at that point leaves).
  void ForgetAfterRefusedMemory();
  // Before an add or a delete: the index and the header copy read again from the file when memory
  // was refused inside an earlier one. False when the header cannot be read.
  bool IndexAsTheFileHoldsIt();
  // The package's file for the checks' reads: through readCache_.
  platform::File* reads() { return &reads_; }

  bool straightforward_ = false;
  // Writes have gone to the package's file since its last sync (Barrier).
  bool unsynced_ = false;
  // A batch left the sync of the level kFull to its end (SyncOwed).
  bool syncOwed_ = false;
  OccupancyMap occupancy_;
  // The record offsets of the live entries whose record does not lie whole in the file, in
  // ascending order; taken with the occupancy map (EnsureOccupancy) and valid while it is built.
  // An add that would grow the file over one of them is refused: what it appended would become
  // that entry's record.
  std::vector<uint32_t> entriesPastEnd_;
  int writeDepth_ = 0;      // adds and deletes running, nested ones included
  uint64_t linkLimit_ = 0;  // LinkLimit while writeDepth_ > 0
  DirTree tree_;            // the directory copies, remembered between adds
  IndexChain chain_;  // the index chain from 240, remembered between adds

  std::string path_;       // registry key: lower case, '\' separators
  std::string localPath_;  // the spelling through which the file is opened and reopened
  platform::Env* env_;
  std::unique_ptr<platform::File> file_;
  // file_ was opened "r+b" and its stream has not been handed out since (ReopenForWriting).
  mutable bool unseenWritable_ = false;
  // file_ was opened for writing: its stream is never lent to the host (LendStream).
  bool writable_ = false;
  // The package's stream has been lent at least once (EndWrites).
  bool lentOnce_ = false;
  // FileSize inside an add or a delete; nullopt: to be asked.
  mutable std::optional<uint64_t> knownSize_;
  std::unique_ptr<platform::File> reader_;
  HeldLock lock_;
  mutable platform::ReadMostlyLock access_;
  mutable platform::KeeperLock streamLock_;
  mutable std::atomic<std::thread::id> streamKeeper_{};
  // Makes `me` the keeper when no thread is yet; whether `me` keeps the stream then. Once per
  // package, so out of the byte reads' way.
  VFS_OUT_OF_LINE bool ClaimStream(std::thread::id me) const {
    std::thread::id keeper;
    return streamKeeper_.compare_exchange_strong(keeper, me, std::memory_order_acq_rel) ||
           keeper == me;
  }
  WriteTap writeTap_{this};
  ReadCache readCache_;
  CachedReads reads_{[this] { return file_.get(); }, [this] { return CopiesHold(); }, &readCache_};
  // How many times each file (current or replaced) is lent at present; no entry holds 0.
  std::map<platform::File*, uint32_t> lent_;
  // Replaced files that are still lent; nothing of the library reads, seeks or writes them.
  std::map<platform::File*, std::unique_ptr<platform::File>> retired_;
  HeaderCopy header_;
  EntryIndex index_;
  bool indexStale_ = false;  // ForgetAfterRefusedMemory
  // The index's record offsets in file order, taken once by the first OpenReadSize.
  mutable RecordSpans spans_;
  mutable std::atomic<bool> spansTaken_{false};
  mutable std::mutex spansMutex_;
  // What a batch holds back, shared with the HeldFiles over file_ and reader_.
  std::shared_ptr<HeldWrites> heldWrites_ = std::make_shared<HeldWrites>();
  // file_ is a HeldFile (ThroughHeld); a replacing Reopen wraps the new file as well.
  bool heldWrap_ = false;
  // Writing out what was held failed inside an add or a delete: its end forgets the copies.
  bool heldFailed_ = false;
  // Writing out what was held failed since the batch began: its end (SyncOwed) reports it.
  bool heldLost_ = false;
  // Shared with the handles' holds (SlotHold), which may give theirs back after the package is gone.
  std::shared_ptr<HeldSlots> held_ = std::make_shared<HeldSlots>();
};

}  // namespace VFS

#endif  // VFS_PACKAGE_PACKAGE_H_

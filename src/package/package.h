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
// The members are defined in package.cc; what they use is in one class per concern (DirTree,
// RecordSlots, HeldSlots, LentStreams, StreamKeeper, HeaderCopy, EntryIndex, HeldWrites), and the
// walk over a directory's list is DirWalk's (dir_walk.h). The package hands out record offsets and
// records; the layers above make handles of them (vfs/handles.h).
#ifndef VFS_PACKAGE_PACKAGE_H_
#define VFS_PACKAGE_PACKAGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "format/entry_key.h"
#include "format/records.h"
#include "package/dir_tree.h"
#include "package/editor_memory.h"
#include "package/entry_index.h"
#include "package/header_copy.h"
#include "package/held_slots.h"
#include "package/held_writes.h"
#include "package/lent_streams.h"
#include "package/open_lock.h"
#include "package/record_slots.h"
#include "package/stream_keeper.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

class PackageEditor;

class Package final : private platform::WriteObserver {
 public:
  // Every file of the package is opened through `env` (null: the Env current at construction).
  explicit Package(platform::Env* env = nullptr)
      : env_(env != nullptr ? env : platform::CurrentEnv()) {}
  ~Package() override;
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
  // The key of the relative name `rel` (not empty): the calling thread's last lookup's when it
  // looked for that name, so that an add after the lookup of its own path digests the name once.
  static EntryKey KeyOfName(std::string_view rel);
  // The key of a host path: normalized against the root prefix, the prefix cut where it occurs.
  EntryKey KeyOf(const char* path) const;

  // Opens the file again in `mode` as the package's stream, closing the old one (false: it stays).
  bool Reopen(const char* mode);
  // Reopen("r+b") for an add or a delete, unless the stream already reads and writes and was never
  // handed to the host (stream(), LendStream): that one is kept, placed at 0 as a fresh one stands.
  bool ReopenForWriting();
  // Whether ReopenForWriting would keep the stream.
  bool KeepsStreamForWriting() const { return file_ != nullptr && unseenWritable_; }

  // Size of the package file as the stream sees it (0 without one). In an add or a delete it is
  // asked once, remembered until a write reaches past it or the stream is replaced (open_lock.h).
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
  // thread and the lock between processes go through it (null before the open). What shares its
  // descriptor keeps its lock, as OpenStdStream's range streams do on purpose.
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
  platform::KeeperLock& streamLock() const { return streamKeeper_.lock(); }
  // Whether handle calls on the calling thread keep the stream's position: true for the first
  // thread that asks (from then on), false for every other, whose calls read through the reader.
  bool KeepsStreamPosition() const { return streamKeeper_.KeptByCaller(); }

  // ---- Streams lent to the host (lent_streams.h: why a replaced stream stays open) ----
  // The current file, whose stream (File::HostStream) is handed to the host, counted as lent once
  // more; null without a stream. A file opened for writing is never lent: it is first replaced by
  // one that only reads (ReopenForReading; null when that cannot be opened), so that a host's
  // write through a lent stream always fails. Each LendStream is matched by one ReturnStream of
  // the file it gave.
  platform::File* LendStream();
  // Gives back one lending of `file`; a replaced file is closed with its last one.
  void ReturnStream(platform::File* file);
  // Called when an add or a delete is over: once the package has lent its stream, the writing
  // stream is replaced by one that only reads, at the same position (a package that never lent
  // its stream keeps the writing one for the next write).
  void EndWrites();
  const PackageHeader& header() const { return header_.fields(); }
  const std::string& rootPrefix() const { return header_.rootPrefix(); }
  const EntryIndex& index() const { return index_; }

  // ---- Record slots, as handles open them (RecordSlots, record_slots.h) ----
  // On the package's file (CloseSlot too), through the reader (OpenSlotPositional: safe beside
  // other threads), over the index (OpenReadSize: safe beside other threads that hold accessLock).
  using OpenedSlot = VFS::OpenedSlot;
  bool OpenSlot(uint32_t recordOffset, OpenedSlot* slot, size_t readSize = 0) {
    return RecordSlots::Open(file_.get(), recordOffset, slot, readSize);
  }
  bool OpenSlotPositional(uint32_t recordOffset, OpenedSlot* slot, uint8_t* buffer, size_t capacity,
                          size_t* got) const {
    return RecordSlots::OpenPositional(reader_.get(), recordOffset, slot, buffer, capacity, got);
  }
  void CloseSlot(const OpenedSlot& slot) { RecordSlots::Close(file_.get(), slot); }
  size_t OpenReadSize(uint32_t recordOffset) const { return slots_.ReadSize(index_, recordOffset); }

  // ---- Held slots (held_slots.h: what a hold keeps from the adds) ----
  // Adds one hold of the slot at `recordOffset`; ReleaseSlot gives one back (nothing when none).
  void HoldSlot(uint32_t recordOffset);
  void ReleaseSlot(uint32_t recordOffset);
  // Whether the slot at `recordOffset` has a hold at present.
  bool SlotHeld(uint32_t recordOffset) const;
  // What a handle opened on `slot` holds, in place of what `hold` held: the slot of its record,
  // and the slot of the next record of its directory's list (record.nextInDir, when not 0), where
  // a directory walk from it goes on (DirWalk::Next), so that no file stored meanwhile takes that
  // place. The holds are given back through `hold`, which may outlive the package.
  void HoldForHandle(const OpenedSlot& slot, SlotHold* hold);
  // What a stream that reads a stored file's data past the handles (OpenStdStream) holds, in
  // place of what `hold` held: the slot of the record at `recordOffset`, until `hold` gives it
  // back.
  void HoldForStream(uint32_t recordOffset, SlotHold* hold);

  // ---- Mapped reads and views ----
  // Whether handles read by copying out of a mapping (File::MapReads) or through the system; a
  // file opened later (Reopen) takes the same, opening takes the process-wide default
  // (read_mode.h). False where the file cannot be mapped (it then reads through the system).
  // REQUIRES: accessLock held exclusive.
  bool MapReads(bool on);
  // Maps the data of the record at `recordOffset` through the reader's mapping (made whatever the
  // read mode) and holds its slot in `hold` as OpenStdStream does (MappedSlot: record_slots.h).
  // False when the package cannot be mapped. REQUIRES: accessLock held shared.
  bool MapSlot(uint32_t recordOffset, bool byName, MappedSlot* slot, SlotHold* hold);

  // ---- Directory tree: the package's DirTree on its file (dir_tree.h; the walk: dir_walk.h) ----
  // Releases every node copy and what the writes remember (the editor's memory): read afresh.
  void ClearDirMap();
  // Loads the tree on first need (rootDirOffset set and map empty).
  void EnsureDirTree() { tree_.Ensure(file_.get(), header_.rootDirOffset()); }
  // The copy of the directory `dir` (normalized, root prefix cut, trailing separator; the root
  // ""), or null. Only the package's own operations change a copy, with the node in the file.
  DirNode* FindDir(const char* dir);
  // The copy stored under exactly `name`, or null.
  DirNode* FindDirExact(const std::string& name) { return tree_.Find(name); }
  const DirTree::Nodes& dirMap() const { return tree_.nodes(); }

  // ---- What the writing operations remember (package.cc) ----
  // With `on`, every add and delete reads the tree and walks the index chain afresh (tests compare
  // the package files that the two ways make).
  void SetStraightforwardWrites(bool on) { straightforward_ = on; }
  // Whether the editor's spans of the file (read_cache.h) and a remembered size still are what it
  // holds: the reader holds its lock and every write went through the stream the host never had.
  bool CopiesHold() const;

 private:
  friend class PackageEditor;  // stores and deletes through the file, header copy and index
  friend class BatchHolding;   // holds a batch's writes back in the file (held_writes.h)

  // Closes the current file (replaced, or the last at destruction) unless it is lent: a lent one
  // stays open among the retired files until it is returned.
  void RetireFile();
  // Reopen("rb"), placed where the old stream stood; false when either fails.
  bool ReopenForReading();
  // A write of `size` bytes at `offset` went through the stream (platform::WriteObserver).
  void OnWrite(uint64_t offset, const void* data, size_t size) override;

  bool straightforward_ = false;
  bool unsynced_ = false;  // writes have gone to the file since its last sync (Barrier)
  int writeDepth_ = 0;     // adds and deletes running, nested ones included
  DirTree tree_;           // the directory copies, remembered between adds
  // What the editor remembers between its calls (edit/edit_state.h); made at its first use.
  std::unique_ptr<EditorMemory> editorMemory_;

  std::string path_;       // registry key: lower case, '\' separators
  std::string localPath_;  // the spelling through which the file is opened and reopened
  platform::Env* env_;
  std::unique_ptr<platform::File> file_;
  // file_ was opened "r+b" and its stream has not been handed out since (ReopenForWriting).
  mutable bool unseenWritable_ = false;
  // file_ was opened for writing: its stream is never lent to the host (LendStream).
  bool writable_ = false;
  mutable std::optional<uint64_t> knownSize_;  // FileSize inside an add or a delete
  std::unique_ptr<platform::File> reader_;
  bool mappedReads_ = false;  // MapReads
  HeldLock lock_;
  mutable platform::ReadMostlyLock access_;
  mutable StreamKeeper streamKeeper_;
  LentStreams lent_;  // the files whose streams the host holds, the replaced ones among them
  HeaderCopy header_;
  EntryIndex index_;
  RecordSlots slots_;  // how much a handle's open reads, from the index's record offsets
  BatchHold batch_;    // what a batch holds back (BatchHolding)
  // Shared with the handles' holds (SlotHold), which may be given back after the package is gone.
  std::shared_ptr<HeldSlots> held_ = std::make_shared<HeldSlots>();
};

}  // namespace VFS

#endif  // VFS_PACKAGE_PACKAGE_H_

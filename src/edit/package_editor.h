// package_editor.h - the writing side of an opened package: storing and deleting files.
//
// A Package is what an open package reads: its index, its directory copies, its slots and holds.
// The editor is what changes it: it works on one Package, whose file, header copy and index it
// writes and keeps in step. What it remembers from one operation to the next (edit_state.h) the
// package owns, so an editor may be made for each operation. The caller holds the package's access
// lock exclusive and its stream lock (Package::accessLock, Package::streamLock), and calls
// Package::EndWrites when it is done.
//
// Every operation works on the package file through the package's current stream: one whole
// record at an absolute offset per write, each write flushed at once, in a fixed order. The header
// copy changes in memory; StoreFile, RemoveFile and AddDirNode write it back whole at offset 0.
// An operation that returns bool reports false as soon as a seek, a write, a flush, a reopen or
// the read of a record that it must rewrite fails; it then stops where it is. The result codes are
// those of package/write_result.h.
//
//   add_file.cc        StoreFile (and the copy of the data)
//   delete_file.cc     RemoveFile, UnlinkFromDirectory
//   free_space.cc      the free-slot list (free_slot_list.h) with the package's checks
//   index_write.cc     the on-disk index chain
//   dir_link.cc        linking a record into its directory, creating directory nodes
//   link_checks.cc     what they check before writing through a link, and the occupancy map
//   package_editor.cc  the start and end of an operation, the syncs between its phases and at
//                      its end; inside a batch, an appended add of a new name names each phase
//                      instead of syncing, and its writes are held (package/held_writes.h)
//   append_mode.h      the scope of an append at the end of the package
#ifndef VFS_EDIT_PACKAGE_EDITOR_H_
#define VFS_EDIT_PACKAGE_EDITOR_H_

#include <cstdint>
#include <optional>
#include <string>

#include "edit/edit_state.h"
#include "edit/free_slot_list.h"
#include "edit/index_chain.h"
#include "format/entry_key.h"
#include "format/records.h"
#include "package/package.h"
#include "platform/env.h"

namespace VFS {

class PackageEditor {
 public:
  explicit PackageEditor(Package& package) : package_(package), state_(StateOf(package)) {}
  PackageEditor(const PackageEditor&) = delete;
  PackageEditor& operator=(const PackageEditor&) = delete;

  // Stores the local file `source` (null: `path`) under the relative name of `path` (the text
  // after the root prefix), replacing a stored copy. The source is opened, and every refusal
  // (kWriteNoRootPrefix, kWriteSourceUnreadable, kWriteNoDirectory, kWriteTooLarge, a package
  // that cannot be reopened for writing) is decided, before anything is written. Returns
  // kWriteOk, kWriteNoRootPrefix, kWriteSourceUnreadable, kWriteNoDirectory, kWriteNotWritable or
  // kWriteTooLarge.
  int StoreFile(const char* path, const char* source);
  // Deletes the stored file `path`: index entry (in memory and on disk), directory link, slot
  // onto the free-slot list, header. Returns kWriteOk, kWriteNotStored or kWriteNotWritable; a
  // package that cannot be reopened for writing is left unchanged in memory and on disk.
  int RemoveFile(const char* path);
  // The same two for a stored name taken as given (not normalized: it may hold what no host path
  // normalizes to, such as upper-case letters), for the patch's own files. StoreNamed reads the
  // source from its start, records `fileTime`, and never writes a new copy over the stored one:
  // a replacement always goes into another slot and is all or nothing (AddFile's replacement
  // elsewhere), so an interrupted one leaves the old copy, or none, but never a mix.
  int StoreNamed(const std::string& rel, platform::SourceFile* source, uint64_t fileTime);
  int RemoveNamed(const std::string& rel);
  // The node's own offset, from the link that points at it (DirTree::OwnOffset).
  uint32_t OwnOffset(const DirNode& node) {
    return DirTree::OwnOffset(reads(), node, package_.header_.rootDirOffset());
  }
  // Syncs the writes that a batch left unsynced (durability.h); true when there were none or the
  // sync succeeded. REQUIRES: the caller holds the access and stream locks, as for an add.
  bool SyncOwed();
  // SyncOwed for `package` without making its EditState: a package never written owes nothing,
  // and ending a batch allocates nothing.
  static bool SyncOwed(Package& package);

  // The free-slot list (free_slot_list.h) of the current file, headed by the header copy's
  // freeSpaceHead, with the package's checks: a slot is usable free space when FreeSlotIsUsable
  // says so, and a held slot (SlotHeld) is passed over as one too small. The calls below are its
  // Find (from `head`), Take, Unlink and Push.
  FreeSlotList FreeSlots();
  uint32_t FindFreeSlot(uint32_t head, uint32_t size, SpaceBlock* node,
                        uint32_t* lastRead = nullptr);
  bool TakeFreeSlot(SpaceBlock* node, uint32_t size, uint32_t slot);
  bool UnlinkFreeSlot(const SpaceBlock& node, SpaceBlock* prev, SpaceBlock* next);
  bool PushFree(SpaceBlock* node, uint32_t offset);

  // Walks the chain from 240, as the loader does. A block whose next place would end past
  // kMaxPackageSize counts as full; a head that runs past the end of the file, or past its end
  // when the add began (LinkLimit), ends the chain.
  // The remembered chain answers when there is one; the head found is read from the file all the
  // same (the stream ends up where the walk would leave it).
  IndexRoom FindIndexRoom();
  // Adds the entry for `record` (key of its name) at `recordOffset` to the first block along the
  // chain from 240 that has a free place, or to a new block of 64 places appended at the end of the
  // file and linked from the chain's last block. False, with nothing written, when that free place
  // lies outside its block's real extent or the block to be rewritten is not a sound head
  // (IndexPlaceIsUsable, IndexHeadIsUsable).
  bool AddIndexEntry(const FileRecord& record, uint32_t recordOffset);
  // The same for the key of the record's name, as the add that wrote the record computed it.
  bool AddIndexEntry(const EntryKey& key, uint32_t recordOffset);
  // Removes every live entry carrying `key` along the chain from `start`; the block's last live
  // entry moves into each vacated place. Looks at the places the loader reads and no more (the
  // same budget of places across the chain), reading each block's live places in bulk. A key that
  // is not found changes nothing. False, with nothing written to that block, when a move would put
  // a copy of another key in front of a later copy with another offset (a damaged block), since
  // the loader would then take the other copy.
  bool RemoveIndexEntry(uint32_t start, const EntryKey& key);
  // RemoveIndexEntry's walk from `start`, over that one block alone with `oneBlock`; `*found` is
  // set when a block held the key.
  bool RemoveIndexEntryFrom(uint32_t start, const EntryKey& key, bool oneBlock, bool* found);
  // Writes `entry` over the live index place at `place` (a delete's move). A place that straddles
  // a sector boundary goes in two writes, the part before the boundary first, with a barrier
  // between them: torn by a power cut, the place then holds the moved key with a mixed offset
  // (the loader takes the moved key's copy in the block's last place) or a key of no name, never
  // the removed key with a mixed offset.
  bool WriteMovedEntry(uint32_t place, const IndexEntry& entry);

  // What linking a relative file name into its directory needs, decided from dirMap before
  // anything is written.
  struct DirPlan {
    bool linkable = false;  // a name with a directory, 127 bytes at most, whose directory exists
                            // or can be created below a directory that exists
    bool damaged = false;   // not linkable: a tree link the link would write through does not
                            // lead to a node of the tree (NodeIsUsable)
    std::string dir;        // the directory's name, up to and including the last '\'
    uint32_t newNodes = 0;  // directory nodes the link creates
  };
  DirPlan PlanDirectory(const std::string& relativeName);
  // Puts `record`, written at `offset`, at the head of its directory's file list, creating the
  // directory (and missing ones above it) first. Fills in the record's links and writes the old
  // first record, the directory node and the record. Returns 0, -1 when the name has no directory
  // or the directory cannot be found or created, or kWriteNotWritable.
  int LinkIntoDirectory(FileRecord* record, uint32_t offset);
  // Loads the tree if needed, reopens the stream for reading and writing and creates `dir` with
  // every missing directory above it.
  bool EnsureDirPath(const std::string& dir);
  // Creates each missing directory along `dir` ("a\", "a\b\", ...) under the one before it.
  bool CreateMissingDirs(const std::string& dir);
  // Creates the directory node `name` as the first child of `parentName`, in the first spare node
  // of the free directory-node list when it is usable (SpareNodeIsUsable), else appended at the
  // end; writes the header. Nothing happens when dirMap does not hold `parentName`.
  bool AddDirNode(const std::string& parentName, const std::string& name);

 private:
  // The sync between two phases of an add or a delete (durability.h): at kOrdered and kFull, when
  // writes made since the last sync are still unsynced, waits until they are on the device. Called
  // before every write that changes bytes the package already links to, so that a power cut keeps
  // of each phase either nothing or what a process crash there would leave. False when the sync
  // failed: the operation then fails as for a failed write.
  bool Barrier();
  // Barrier before a linking write of `phase` (held_writes.h). While a batch holds the add's
  // writes, it only names the phase that the next held writes go out in, and syncs nothing.
  bool Barrier(LinkPhase phase);
  // Names the phase of the next held writes, which follow no barrier (a place past the count).
  void HoldNextAs(LinkPhase phase);
  // Holds the writes of an add in a batch while it lives (BatchHolding::Hold).
  class HoldingScope {
   public:
    explicit HoldingScope(Package* package);
    ~HoldingScope();
    HoldingScope(const HoldingScope&) = delete;
    HoldingScope& operator=(const HoldingScope&) = delete;

   private:
    Package* package_;
  };
  // Builds the occupancy map, unless it is built. False when a read inside the file fails: the
  // map stays unbuilt and every check below fails.
  bool EnsureOccupancy();
  // The record at `offset` is live and its name hashes to `key`; `record` receives it.
  bool RecordCarries(uint32_t offset, const EntryKey& key, FileRecord* record);
  // The record at `offset` is live, or lies wholly inside the file in space that nothing live
  // holds (linked by an add that stopped before its index entry); `record` receives it.
  bool IsLinkedRecord(uint32_t offset, FileRecord* record);
  // Every neighbour that unlinking `record`, at `offset`, rewrites is a linked record
  // (IsLinkedRecord) or a node of the tree whose link points back at `offset` (LeadsForward for
  // the forward links).
  bool UnlinkIsSound(uint32_t offset, const FileRecord& record);
  // A forward link (nextInDir, firstFile) names `offset`, or names a record that is not live and
  // whose nextInDir names `offset` (left so by a write stopped between its two link writes).
  bool LeadsForward(uint32_t link, uint32_t offset);
  // The record at `offset`, named by a directory's firstFile, is linked (IsLinkedRecord) and first
  // (prevInDir 0).
  bool FirstFileIsSound(uint32_t offset);
  // A slot of `capacity` data bytes at `offset`, or a spare directory node at `offset`, lies
  // wholly inside the file, after the header, and overlaps no live record, index block or node.
  bool FreeSlotIsUsable(uint32_t offset, uint32_t capacity);
  bool SpareNodeIsUsable(uint32_t offset);
  // The index block at `block` is one of the chain from 240 whose head overlaps no live record
  // and no node; the 24-byte place at `place` lies inside its real extent.
  bool IndexHeadIsUsable(uint32_t block);
  bool IndexPlaceIsUsable(uint32_t block, uint64_t place);
  // The directory node at `offset` is one of the tree's, overlapping no live record and no head
  // or live place of an index block.
  bool NodeIsUsable(uint32_t offset);
  // Every block along the chain from 240 holds no more live entries than its capacity, all inside
  // the file and within the loader's budget of places, and no two blocks share a byte of their
  // capacity, count and next fields and their live places with the one an add would take next:
  // the next load then reads exactly the entries the writes see, whatever the file's size becomes
  // (LoadIndex cuts a larger count to the places the file holds, so what it reads of one would
  // change as the file grows), and a write into one block changes nothing the loader reads of
  // another (a damaged `next` can lead into the head or the entries of the block at 240).
  bool IndexCountsAreSound();
  // The head that the chain from 240 leads to past the end of the file as it was when the add or
  // delete began (LinkLimit): the walks end there, but the next load follows the link into
  // whatever the package has come to hold there by then. 0 when the chain ends otherwise (a 0
  // link, a head met again, a head that cannot be read).
  uint32_t IndexLinkPastEnd();
  // The end of the file as it was when the outermost add or delete began (the current end outside
  // one). A link that pointed past it then named nothing; once the operation has grown the file it
  // would name what the operation itself wrote, so the checks treat it as leading nowhere.
  uint64_t LinkLimit() const;
  // Marks the outermost add or delete for LinkLimit.
  class WriteScope {
   public:
    explicit WriteScope(PackageEditor* editor);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

   private:
    PackageEditor* editor_;
  };
  // An add or a delete begins: keeps the directory copies when they are known to be what a fresh
  // load gives, and releases them otherwise (Package::EnsureDirTree then reads them).
  void BeginWrite();
  // Returns `result`; after an add or a delete that did not succeed, whose writes may not all
  // have reached the file, forgets the kept spans and the size.
  int KeepCopiesIfDone(int result);
  // The sync when the outermost add or delete has succeeded: at kFull, its last writes reach the
  // device before the call returns. Returns `result`, or kWriteNotWritable when the sync failed.
  int FinalBarrier(int result);
  // StoreFile once the source is open: `length` is its size in bytes.
  int StoreFileNow(const char* path, const char* source);
  int StoreNamedNow(const std::string& rel, platform::SourceFile* source, uint64_t fileTime);
  // givenName_ and givenTime_ for the length of one call.
  struct GivenName {
    GivenName(PackageEditor* editor, const std::string& rel, uint64_t time) : editor(editor) {
      editor->givenName_ = &rel;
      editor->givenTime_ = time;
    }
    ~GivenName() { editor->givenName_ = nullptr; }
    GivenName(const GivenName&) = delete;
    GivenName& operator=(const GivenName&) = delete;
    PackageEditor* editor;
  };
  int RemoveFileNow(const char* path);

  // What a delete will do, decided before its first write; it holds no file.
  struct RemovePlan {
    EntryKey key{};        // the key of the deleted name
    uint32_t offset = 0;   // its record, as the index names it
    bool pastEnd = false;  // the record does not lie whole in the file
    // Filled by ReadRemoved: the file's size, the record and its slot's SpaceBlock as read.
    uint64_t fileSize = 0;
    FileRecord record{};
    SpaceBlock space{};
  };
  // The refusals decided from the index and the occupancy map (`rel` as normalized, nullopt when
  // the path has none), before the package is taken for this process and reopened for writing.
  int PlanRemove(const std::optional<std::string>& rel, RemovePlan* plan);
  // The refusals decided from the record itself, read through the stream reopened for writing.
  int ReadRemoved(RemovePlan* plan);
  // The delete from its plan, in the documented order.
  int RemovePlanned(const RemovePlan& plan);
  int StoreOpenedFile(const char* path, const std::string& rel, platform::SourceFile* source,
                      int64_t length);

  // What an add of `rel` will do, decided before its first write. It holds no file: every
  // refusal of the add comes from PlanStore, which only reads, and StorePlanned writes from it.
  struct StorePlan {
    DirPlan dir;             // the directory link
    EntryKey key{};          // the key of `rel`, computed once for the whole add
    uint32_t size = 0;       // the new copy's size in bytes
    bool replacing = false;  // the index holds `rel`, stored at `stored`
    uint32_t stored = 0;
    // Where the copy goes: the stored copy's slot, a free slot whose node the free-slot search
    // read into `node` and left at `lastRead`, or 0: appended.
    uint32_t slot = 0;
    SpaceBlock node{};
    uint32_t lastRead = 0;
  };
  // Decides every refusal of an add of `length` bytes under `rel` and fills `plan`; kWriteOk when
  // the add may go on. Reads the file (the occupancy map, the free-slot list, the index chain),
  // never writes it.
  int PlanStore(const std::string& rel, int64_t length, StorePlan* plan);
  // PlanStore's choice of the slot; `*slotCapacity` receives the chosen slot's capacity.
  int PlanSlot(StorePlan* plan, uint32_t* slotCapacity);
  // PlanStore's checks of the file's end and of the index room, and the directory's first file.
  int PlanRoom(const StorePlan& plan, uint32_t slotCapacity);
  // The add from its plan: takes the package for this process alone (open_lock.h), then writes
  // in the documented order. A refusal here is only that of the lock or of a write that fails.
  int StorePlanned(const char* path, const std::string& rel, platform::SourceFile* source,
                   const StorePlan& plan);
  // Stores the new copy once every refusal has been decided and the stream is open for writing:
  // into the free slot `slot` whose node is `node`, or appended when `slot` is 0.
  // `key` is the key of `rel`, computed once for the whole add.
  int WriteNewCopy(const char* path, const std::string& rel, const EntryKey& key,
                   platform::SourceFile* source, uint32_t size, uint32_t slot, SpaceBlock node);
  // RemoveFile(path) for a replacement, then the start of a fresh add of `rel`.
  int DeleteStoredCopy(const char* path, const std::string& rel);
  // A replacement whose new copy goes into the free slot `slot` (its node `node`), or is appended
  // when `slot` is 0, rather than into the stored copy's slot at `stored`: the new slot is written
  // before the stored copy is deleted. `lastRead` is where the free-slot search left `node`.
  int ReplaceElsewhere(const char* path, const std::string& rel, const EntryKey& key,
                       platform::SourceFile* source, uint32_t size, uint32_t slot, SpaceBlock node,
                       uint32_t lastRead, uint32_t stored);
  // The record of a new copy of `size` bytes stored under `rel`, links 0.
  FileRecord NewRecord(const char* path, const std::string& rel, uint32_t size,
                       const platform::SourceFile& source) const;
  // Appends a slot at the end of the file: `record`, `node` with capacity `size`, the data;
  // `offset` receives the slot's offset, `hash` the content hash of the data written. A source
  // found short puts the slot on the free list and gives kWriteSourceUnreadable.
  int AppendSlot(const FileRecord& record, SpaceBlock node, platform::SourceFile* source,
                 uint32_t size, uint32_t* offset, uint64_t* hash);
  // Copies the data into the free slot at `slot`, which stays on the free list; `hash` receives
  // the content hash of the data written.
  int CopyIntoSlot(uint32_t slot, platform::SourceFile* source, uint32_t size, uint64_t* hash);
  // Takes the free slot (TakeFreeSlot), writes the header and then `record` at `slot`.
  int TakeSlot(SpaceBlock* node, uint32_t size, uint32_t slot, const FileRecord& record);
  // Links the record written at `offset` (a slot of `capacity` data bytes) into its directory,
  // adds its index entry under `key` (the key of its name) and writes the header.
  int FinishNewCopy(FileRecord* record, uint32_t offset, uint32_t capacity, const EntryKey& key);
  // Takes `record` (as read from the file) out of its directory's file list, on disk and in the
  // package's directory copies. REQUIRES: UnlinkIsSound for the record.
  bool UnlinkFromDirectory(const FileRecord& record);

  // The package's file for the checks' reads: through the kept spans (EditState::reads).
  platform::File* reads() { return &state_.reads; }
  // Writes the header copy whole at offset 0 and flushes (HeaderCopy::Write), its count first
  // settled to the index's when a write stopped part-way left it one off.
  bool WriteHeader() {
    package_.header_.SettleFileCount(package_.index_.size());
    return package_.header_.Write(package_.file_.get());
  }
  // The package's EditState, made at the editor's first use of the package.
  static EditState& StateOf(Package& package);
  // After memory was refused inside an add or a delete: every copy of what the file holds is
  // dropped and the index is marked stale, since the call may have left any of them half updated
  // (the file itself holds what a crash at that point leaves).
  void ForgetAfterRefusedMemory();
  // Before an add or a delete: the index and the header copy read again from the file when memory
  // was refused inside an earlier one. False when the header cannot be read.
  bool IndexAsTheFileHoldsIt();

  Package& package_;
  EditState& state_;
  // Set for the length of a StoreNamed or RemoveNamed: the name as given, the time to record,
  // and whether a stored copy may be written over.
  const std::string* givenName_ = nullptr;
  uint64_t givenTime_ = 0;
};

}  // namespace VFS

#endif  // VFS_EDIT_PACKAGE_EDITOR_H_

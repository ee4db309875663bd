// add_file.cc - storing a local file in the package, or replacing the stored copy.
//
// Every refusal is decided before the first write: the root prefix (kWriteNoRootPrefix), the source
// (opened and measured first, so that an unreadable source never costs the stored copy), the name
// and its directory (kWriteNoDirectory), the 4 GiB limit of 32-bit offsets (kWriteTooLarge),
// another process that has the package open (kWriteInUseElsewhere: the package is made this
// process's alone, open_lock.h) and a package that cannot be opened for writing
// (kWriteNotWritable). Then the stored copy, if any, is deleted, and the new copy goes into the
// first free slot large enough or into a new slot at the end:
//   appended:  record, SpaceBlock, data (at the end: in "ab" mode, or through the kept stream,
//              append_mode.h)
//   reused:    data, free-list neighbours (and a split-off remainder), SpaceBlock, header, record
// followed by the directory link (new directory nodes, the record again, the directory node, the
// old first record), the index entry and the header.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "edit/append_mode.h"
#include "edit/package_editor.h"
#include "format/content_hash.h"
#include "format/path_normalize.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "package/add_message.h"
#include "package/batch_holding.h"
#include "package/durability.h"
#include "package/open_lock.h"
#include "package/write_result.h"
#include "platform/env.h"

namespace VFS {

namespace {

constexpr uint32_t kCopyChunk = 8192;
constexpr uint32_t kCopySpan = 128 * kCopyChunk;  // a whole number of chunks
constexpr uint64_t kNewIndexBlockBytes =
    sizeof(IndexBlock) + uint64_t{kNewIndexBlockCapacity} * sizeof(IndexEntry);
const char kAddStart[] = "===VFS: add file start===\n";
const char kAddFinished[] = "===VFS: add file finished===\n";

enum class CopyResult { kCopied, kSourceShort, kWriteFailed };

// Copies `size` bytes from the source's position to the target's. The source is read in chunks of
// 8192 bytes: from the first chunk that cannot be read whole on (a source that shrank, or a null
// source), zeros are written instead, so that the slot keeps the layout its record claims. Up to
// 128 chunks go to the target in one write, flushed at once. The `leadSize` bytes at `lead` (the
// record and SpaceBlock of an appended slot, which the data follows) go in front of the first
// span, in the same write: a small file then costs one write, not three. `*hash` becomes the
// content hash of the data written (not of the lead), computed from the buffer on its way out
// (the source is read once).
CopyResult CopyData(platform::SourceFile* source, uint32_t size, platform::File* target,
                    uint64_t* hash, const uint8_t* lead = nullptr, size_t leadSize = 0) {
  std::vector<char> buffer(leadSize + std::min(kCopySpan, size));
  if (leadSize != 0) std::copy(lead, lead + leadSize, buffer.data());
  ContentHasher hasher;
  bool shortSource = false;
  for (uint32_t done = 0; done < size || leadSize != 0;) {
    const uint32_t span = std::min(kCopySpan, size - done);
    for (uint32_t filled = 0; filled < span;) {
      const uint32_t chunk = std::min(kCopyChunk, span - filled);
      char* at = buffer.data() + leadSize + filled;
      if (!shortSource && (source == nullptr || !source->ReadNext(at, chunk))) shortSource = true;
      if (shortSource) std::fill(at, at + chunk, 0);
      filled += chunk;
    }
    hasher.Update(buffer.data() + leadSize, span);
    if (!target->Write(buffer.data(), leadSize + span) || !target->Flush()) {
      return CopyResult::kWriteFailed;
    }
    leadSize = 0;
    done += span;
  }
  *hash = hasher.StoredValue();
  return shortSource ? CopyResult::kSourceShort : CopyResult::kCopied;
}

}  // namespace

int PackageEditor::StoreFile(const char* path, const char* source) {
  try {
    return FinalBarrier(KeepCopiesIfDone(StoreFileNow(path, source)));
  } catch (const std::bad_alloc&) {
    ForgetAfterRefusedMemory();
    throw;
  }
}

int PackageEditor::StoreFileNow(const char* path, const char* source) {
  package_.env_->DebugOutput(kAddStart);
  if (!IndexAsTheFileHoldsIt()) return kWriteNotWritable;
  WriteScope scope(this);
  BeginWrite();  // the directory copies as the file holds them
  if (source == nullptr) source = path;
  std::optional<std::string> rel =
      NormalizePath(path, package_.rootPrefix().c_str(), PrefixMode::kRequirePrefix);
  package_.EnsureDirTree();
  if (!rel) return kWriteNoRootPrefix;
  // Env::OpenSource opens only a regular file, and tells its length as the open found it (a
  // directory may claim gigabytes it cannot deliver).
  std::unique_ptr<platform::SourceFile> input =
      package_.env_->OpenSource(platform::ToLocalPath(source));
  if (input == nullptr) return kWriteSourceUnreadable;
  const int64_t length = input->Size();
  const int result = StoreOpenedFile(path, *rel, input.get(), length);
  input.reset();
  // After a refusal or a failed write, the next use reads the tree as the file holds it.
  if (result == kWriteNotWritable) package_.ClearDirMap();
  return result;
}

int PackageEditor::StoreNamed(const std::string& rel, platform::SourceFile* source,
                              uint64_t fileTime) {
  try {
    return FinalBarrier(KeepCopiesIfDone(StoreNamedNow(rel, source, fileTime)));
  } catch (const std::bad_alloc&) {
    ForgetAfterRefusedMemory();
    throw;
  }
}

int PackageEditor::StoreNamedNow(const std::string& rel, platform::SourceFile* source,
                                 uint64_t fileTime) {
  package_.env_->DebugOutput(kAddStart);
  if (!IndexAsTheFileHoldsIt()) return kWriteNotWritable;
  WriteScope scope(this);
  BeginWrite();
  package_.EnsureDirTree();
  if (rel.empty() || !source->Restart()) return kWriteSourceUnreadable;
  GivenName given(this, rel, fileTime);
  // The stored copy's slot is held for the call, as an open handle holds it: the new copy goes
  // elsewhere, and once the delete has freed the slot the search for the new copy's slot passes
  // over it too (else it would take the freed slot and write the data a second time).
  struct Held {
    Package& package;
    uint32_t slot = 0;
    ~Held() {
      if (slot != 0) package.ReleaseSlot(slot);
    }
  } held{package_};
  uint32_t stored = 0;
  if (package_.index_.Find(MakeEntryKey(rel), &stored)) {
    package_.HoldSlot(stored);
    held.slot = stored;
  }
  const int result = StoreOpenedFile(rel.c_str(), rel, source, source->Size());
  if (result == kWriteNotWritable) package_.ClearDirMap();
  return result;
}

int PackageEditor::StoreOpenedFile(const char* path, const std::string& rel,
                                   platform::SourceFile* source, int64_t length) {
  StorePlan plan;
  if (const int refused = PlanStore(rel, length, &plan); refused != kWriteOk) return refused;
  return StorePlanned(path, rel, source, plan);
}

int PackageEditor::PlanStore(const std::string& rel, int64_t length, StorePlan* plan) {
  if (length < 0) return kWriteSourceUnreadable;
  plan->dir = PlanDirectory(rel);
  if (plan->dir.damaged) return kWriteNotWritable;
  if (!plan->dir.linkable) return kWriteNoDirectory;
  if (static_cast<uint64_t>(length) > UINT32_MAX) return kWriteTooLarge;  // 4 GiB or more
  plan->size = static_cast<uint32_t>(length);
  plan->key = Package::KeyOfName(rel);  // rel holds a '\': not empty
  plan->replacing = package_.index_.Find(plan->key, &plan->stored);
  // Every link the add writes through is checked against the occupancy map before the first write,
  // and the index must be read back as the add will write it.
  if (!EnsureOccupancy() || !IndexCountsAreSound()) return kWriteNotWritable;
  uint32_t slotCapacity = 0;
  if (const int refused = PlanSlot(plan, &slotCapacity); refused != kWriteOk) return refused;
  return PlanRoom(*plan, slotCapacity);
}

int PackageEditor::PlanSlot(StorePlan* plan, uint32_t* slotCapacity) {
  // Where the data will go. A stored copy is deleted first and its slot then heads the free list,
  // so it takes the new copy when it is large enough and no handle holds it; otherwise first fit
  // along the list.
  const uint32_t stored = plan->stored;
  FileRecord storedRecord{};
  SpaceBlock storedSpace{};
  if (plan->replacing) {
    // The copy to be deleted must be the record its entry claims, with neighbours that point back
    // at it; otherwise the delete would free or rewrite what some other link names.
    if (!RecordCarries(stored, plan->key, &storedRecord) || !UnlinkIsSound(stored, storedRecord)) {
      return kWriteNotWritable;
    }
    if (package_.file_->Seek(stored) && ReadNextRecord(package_.file_.get(), &storedRecord)) {
      ReadNextRecord(package_.file_.get(), &storedSpace);
    }
    const uint64_t ownEnd = uint64_t{stored} + kSlotOverhead + storedSpace.capacity;
    // A stored copy that an open handle holds keeps its bytes until the handle closes: the new
    // copy goes elsewhere, through the all-or-nothing path (ReplaceElsewhere).
    // A stored name given as such (StoreNamed) is never written over.
    if (givenName_ == nullptr && storedSpace.capacity >= plan->size &&
        ownEnd <= package_.FileSize() && state_.occupancy.IsClear(stored, ownEnd, stored) &&
        !package_.SlotHeld(stored)) {
      plan->slot = stored;
      *slotCapacity = storedSpace.capacity;
    }
  }
  if (plan->slot == 0 && package_.header_.freeSpaceHead() != 0) {
    plan->slot =
        FindFreeSlot(package_.header_.freeSpaceHead(), plan->size, &plan->node, &plan->lastRead);
    *slotCapacity = plan->node.capacity;
  }
  return kWriteOk;
}

int PackageEditor::PlanRoom(const StorePlan& plan, uint32_t slotCapacity) {
  // The file's end once everything is written: the slot (appended, or reused with a split-off
  // node behind its data), the new directory nodes (counted as appended even when a spare node
  // will take one), and the index entry's place or a new block.
  uint64_t end = package_.FileSize();
  if (plan.slot == 0) {
    end += kSlotOverhead + uint64_t{plan.size};
  } else {
    uint64_t used = uint64_t{plan.slot} + kSlotOverhead + plan.size;
    if (slotCapacity - plan.size >= kSplitThreshold) used += sizeof(SpaceBlock);
    if (used > kMaxPackageSize) return kWriteTooLarge;
    end = std::max(end, used);
  }
  end += uint64_t{sizeof(DirNode)} * plan.dir.newNodes;
  const IndexRoom room = FindIndexRoom();
  // Without a readable block at 240 a new entry could not be reached from the chain.
  if (room.readFailed || room.last == 0) return kWriteNotWritable;
  end = room.block != 0 ? std::max(end, room.end) : end + kNewIndexBlockBytes;
  if (end > kMaxPackageSize) return kWriteTooLarge;
  // A link of the chain that leads past the end of the file ends it for this add, but once the
  // add has grown the file over that head, the next load reads what the add wrote there as a
  // block (entries and all). Only a new block, linked in place of that link, takes it away.
  if (room.block != 0) {
    const uint32_t pastEnd = IndexLinkPastEnd();
    if (pastEnd != 0 && uint64_t{pastEnd} + sizeof(IndexBlock) <= end) return kWriteNotWritable;
  }
  // Likewise an index entry that names a record past the end (or one cut off by it): what the
  // add appends there would become that entry's record, and the damaged name would open the new
  // file's bytes. Deleting the damaged name takes the entry away.
  if (end > package_.FileSize() && !state_.entriesPastEnd.empty() &&
      state_.entriesPastEnd.front() < end) {
    return kWriteNotWritable;
  }
  // The entry's place must lie inside its block (or the chain's last head, which a new block is
  // linked from, must be a sound head), and the directory's first file (which the link
  // rewrites, unless it is the copy being deleted) must be a live record that heads the list.
  if (room.block != 0 ? !IndexPlaceIsUsable(room.block, room.end - sizeof(IndexEntry))
                      : !IndexHeadIsUsable(room.last)) {
    return kWriteNotWritable;
  }
  if (const DirNode* dir = package_.FindDirExact(plan.dir.dir)) {
    if (dir->firstFile != 0 && !(plan.replacing && dir->firstFile == plan.stored) &&
        !FirstFileIsSound(dir->firstFile)) {
      return kWriteNotWritable;
    }
  }
  return kWriteOk;
}

int PackageEditor::StorePlanned(const char* path, const std::string& rel,
                                platform::SourceFile* source, const StorePlan& plan) {
  // Every refusal is decided: the package becomes this process's alone (open_lock.h) before
  // anything is reopened or written, and is shared again once the add is over.
  WriteLock exclusive(package_.reader_.get(), &package_.lock_);
  if (const int refused = exclusive.Take(); refused != kWriteOk) return refused;
  // Inside a batch, an appended copy of a new name holds back its writes into the stored package
  // (held_writes.h); any other add first writes out what earlier adds held.
  const bool grouped = DurabilityBatchOpen() && !plan.replacing && plan.slot == 0;
  if (!grouped && !BatchHolding(package_).Apply()) return kWriteNotWritable;
  if (grouped) {
    if (!package_.ReopenForWriting()) return kWriteNotWritable;
    HoldingScope holding(&package_);
    return WriteNewCopy(path, rel, plan.key, source, plan.size, 0, plan.node);
  }
  if (plan.replacing && plan.slot != plan.stored) {
    return ReplaceElsewhere(path, rel, plan.key, source, plan.size, plan.slot, plan.node,
                            plan.lastRead, plan.stored);
  }
  uint32_t slot = plan.slot;
  SpaceBlock node = plan.node;
  if (plan.replacing) {
    // The new copy goes over the stored one, in its own slot: see ReplaceElsewhere for why this
    // case deletes first.
    const int removed = DeleteStoredCopy(path, rel);
    if (removed != kWriteOk) return removed;
    // The free list is searched again with the freed slot at its head.
    node = SpaceBlock{};
    slot = package_.header_.freeSpaceHead() != 0
               ? FindFreeSlot(package_.header_.freeSpaceHead(), plan.size, &node)
               : 0;
  }
  if (!package_.ReopenForWriting()) return kWriteNotWritable;
  return WriteNewCopy(path, rel, plan.key, source, plan.size, slot, node);
}

// Deletes the stored copy that a replacement replaces; the new copy then goes on as a fresh add:
// the tree is read again, and it must still lead to the directory (a node that failed to read now
// would stand in for the root and be written over it).
int PackageEditor::DeleteStoredCopy(const char* path, const std::string& rel) {
  const int removed = RemoveFile(path);
  if (removed != kWriteOk) return removed;
  package_.env_->DebugOutput(kAddStart);
  BeginWrite();
  package_.EnsureDirTree();
  return PlanDirectory(rel).linkable ? kWriteOk : kWriteNotWritable;
}

// A replacement whose new copy does not go into the stored copy's slot writes the new slot whole
// (data, and for an appended slot its record and SpaceBlock) before the stored copy is deleted:
// the writes that can fail for want of room (the disk full, the file-size limit) then happen while
// the stored copy is intact, and a failure leaves it as it was. Once the copy is deleted, the
// steps are those of a fresh add after the delete, with the same search, so the package gets the
// same bytes as when it deleted first.
//
// A new copy that fits the stored copy's own slot still deletes first and then writes over it:
// it grows nothing (the slot, and any split-off remainder, lie inside the file), so only an I/O
// error can stop it part-way, and writing it elsewhere instead would change the layout of every
// replacement that today stays in place. A stored copy that a handle holds is never written over:
// its replacement comes here whatever its size.
int PackageEditor::ReplaceElsewhere(const char* path, const std::string& rel, const EntryKey& key,
                                    platform::SourceFile* source, uint32_t size, uint32_t slot,
                                    SpaceBlock node, uint32_t lastRead, uint32_t stored) {
  if (!package_.ReopenForWriting()) return kWriteNotWritable;
  FileRecord record = NewRecord(path, rel, size, *source);
  platform::SourceFile* data = source->Restart() ? source : nullptr;
  uint32_t offset = slot;
  uint64_t hash = kNoContentHash;
  if (slot == 0) {
    // The SpaceBlock written is the search's buffer, which after the delete would have come from
    // a walk starting at the freed slot: its node when the list was empty, and the old head with
    // the freed slot as its prevFree when the walk ended there.
    if (lastRead == 0) {
      node = SpaceBlock{};
      node.flag = 1;
      node.nextFree = package_.header_.freeSpaceHead();
    } else if (lastRead == package_.header_.freeSpaceHead()) {
      node.prevFree = stored;
    }
    const int appended = AppendSlot(record, node, data, size, &offset, &hash);
    if (appended != kWriteOk) return appended;
  } else {
    const int copied = CopyIntoSlot(slot, data, size, &hash);
    if (copied != kWriteOk) return copied;
  }
  SetRecordContentHash(&record, hash);

  const int removed = DeleteStoredCopy(path, rel);
  if (removed != kWriteOk) return removed;
  if (slot == 0) {
    package_.env_->DebugOutput("---append the file !\n");
  } else {
    SpaceBlock found{};
    const uint32_t again = package_.header_.freeSpaceHead() != 0
                               ? FindFreeSlot(package_.header_.freeSpaceHead(), size, &found)
                               : 0;
    // The delete only put the freed slot, too small or held, in front of the list, so the search
    // leads to the same slot; should it not (a list changed by damage), the copy goes where it now
    // leads.
    if (again != slot) return WriteNewCopy(path, rel, key, source, size, again, found);
    const int taken = TakeSlot(&found, size, slot, record);
    if (taken != kWriteOk) return taken;
    return FinishNewCopy(&record, offset, found.capacity, key);
  }
  return FinishNewCopy(&record, offset, size, key);
}

FileRecord PackageEditor::NewRecord(const char* path, const std::string& rel, uint32_t size,
                                    const platform::SourceFile& source) const {
  FileRecord record{};
  record.size = size;
  record.storedSize = size;
  // The time of the local file named like the stored path, not of the source (0 when none): the
  // source's own when that is the file (paktool stores from inside the walked directory), which
  // spares opening it a second time. A name given as such (StoreNamed) records the given time.
  uint64_t time = givenTime_;
  if (givenName_ == nullptr) {
    const std::string local = platform::ToLocalPath(path);
    const std::optional<uint64_t> known = source.LastWriteFileTimeAs(local);
    time = known ? *known : package_.env_->LastWriteFileTime(local);
  }
  record.fileTimeLow = static_cast<uint32_t>(time);
  record.fileTimeHigh = static_cast<uint32_t>(time >> 32);
  SetFieldText(record.name, rel);
  return record;
}

int PackageEditor::AppendSlot(const FileRecord& record, SpaceBlock node,
                              platform::SourceFile* source, uint32_t size, uint32_t* offset,
                              uint64_t* hash) {
  // The end as the add has known it since it began (FileSize): the same place a seek to the end
  // finds, without asking the system again.
  const uint64_t end = package_.FileSize();
  if (end < sizeof(PackageHeader)) return kWriteNotWritable;  // the size could not be asked
  if (end + kSlotOverhead + size > kMaxPackageSize) return kWriteTooLarge;
  if (!package_.file_->Seek(static_cast<uint32_t>(end))) return kWriteNotWritable;
  *offset = static_cast<uint32_t>(end);
  AppendMode appending(&package_);
  // The record, then the SpaceBlock (the free-list search's buffer: the last node it read, or
  // zeros), then the data, in one write from the end.
  node.capacity = size;
  uint8_t heads[sizeof(FileRecord) + sizeof(SpaceBlock)];
  EncodeRecord(record, heads);
  EncodeRecord(node, heads + sizeof(FileRecord));
  // The record goes out before its hash is known: the directory link writes it again, with the
  // hash, before anything names it.
  const CopyResult copied = CopyData(source, size, package_.file_.get(), hash, heads, sizeof heads);
  if (!appending.Leave() || copied == CopyResult::kWriteFailed) return kWriteNotWritable;
  if (copied == CopyResult::kSourceShort) {
    // The slot is whole but does not hold the source: it goes to the free-slot list.
    SpaceBlock freed{};
    freed.flag = 1;
    freed.capacity = size;
    if (!Barrier() || !PushFree(&freed, *offset) || !Barrier() || !WriteHeader()) {
      return kWriteNotWritable;
    }
    return kWriteSourceUnreadable;
  }
  state_.occupancy.AddRecord(*offset, uint64_t{*offset} + kSlotOverhead + size);
  return kWriteOk;
}

int PackageEditor::CopyIntoSlot(uint32_t slot, platform::SourceFile* source, uint32_t size,
                                uint64_t* hash) {
  if (!package_.file_->Seek(slot + kSlotOverhead)) return kWriteNotWritable;
  const CopyResult copied = CopyData(source, size, package_.file_.get(), hash);
  if (copied == CopyResult::kWriteFailed) return kWriteNotWritable;
  // The slot is still on the free list; only its stale data bytes were overwritten.
  if (copied == CopyResult::kSourceShort) return kWriteSourceUnreadable;
  return kWriteOk;
}

int PackageEditor::TakeSlot(SpaceBlock* node, uint32_t size, uint32_t slot,
                            const FileRecord& record) {
  if (!TakeFreeSlot(node, size, slot)) return kWriteNotWritable;
  state_.occupancy.AddRecord(slot, uint64_t{slot} + kSlotOverhead + node->capacity);
  // The header goes out at once: while it still named the slot as the head of the free-slot
  // list, a crash after the record below would leave a stored file on that list, and the next
  // add would write over it.
  if (!Barrier() || !WriteHeader()) return kWriteNotWritable;
  // The record goes over the slot's free node, which nothing names once the above is synced.
  if (!Barrier() || !WriteRecord(package_.file_.get(), slot, record)) return kWriteNotWritable;
  package_.env_->DebugOutput("---over write the file !\n");
  return kWriteOk;
}

int PackageEditor::WriteNewCopy(const char* path, const std::string& rel, const EntryKey& key,
                                platform::SourceFile* source, uint32_t size, uint32_t slot,
                                SpaceBlock node) {
  FileRecord record = NewRecord(path, rel, size, *source);
  platform::SourceFile* data = source->Restart() ? source : nullptr;
  uint32_t offset = slot;
  uint64_t hash = kNoContentHash;
  if (slot == 0) {
    const int appended = AppendSlot(record, node, data, size, &offset, &hash);
    if (appended != kWriteOk) return appended;
    SetRecordContentHash(&record, hash);
    package_.env_->DebugOutput("---append the file !\n");
    return FinishNewCopy(&record, offset, size, key);
  }
  const bool split = node.capacity - size >= kSplitThreshold;
  if (uint64_t{slot} + kSlotOverhead + size + (split ? sizeof(SpaceBlock) : 0) > kMaxPackageSize) {
    return kWriteTooLarge;
  }
  const int copied = CopyIntoSlot(slot, data, size, &hash);
  if (copied != kWriteOk) return copied;
  SetRecordContentHash(&record, hash);
  const int taken = TakeSlot(&node, size, slot, record);
  if (taken != kWriteOk) return taken;
  return FinishNewCopy(&record, offset, node.capacity, key);
}

int PackageEditor::FinishNewCopy(FileRecord* record, uint32_t offset, uint32_t capacity,
                                 const EntryKey& key) {
  const int linked = LinkIntoDirectory(record, offset);
  if (linked == -1) {
    state_.occupancy.Clear();  // the slot joined it as a live record, but it is not indexed
    return kWriteNoDirectory;
  }
  if (linked != 0) return kWriteNotWritable;
  if (!AddIndexEntry(key, offset)) return kWriteNotWritable;
  package_.index_.Set(key, offset);
  state_.occupancy.AddRecord(offset, uint64_t{offset} + kSlotOverhead + capacity);
  package_.header_.CountFileAdded();
  if (!Barrier(LinkPhase::kHeader) || !WriteHeader()) return kWriteNotWritable;
  if (AddMessageEnabled()) package_.env_->StandardOutput(kAddFinished);
  package_.env_->DebugOutput(kAddFinished);
  return kWriteOk;
}

}  // namespace VFS

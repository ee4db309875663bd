// delete_file.cc - deleting a stored file: its index entry (in memory and on disk), its link in
// its directory's file list, and its slot, which goes to the head of the free-slot list.
//
// The writes reach the file in this order: the index (the moved entry, then the block head), the
// directory neighbours (the next record, then the previous record or the directory node), the
// free-slot list (the old head's node, then the new node over the slot's first 80 bytes), and last
// the header. The rest of the slot keeps its old bytes.
//
// Nothing is written through a link that does not lead where it claims (link_checks.cc): an
// index entry naming a record that does not carry the name makes the file count as not stored,
// and a neighbour in the file list that does not point back refuses the delete before its first
// write. A free-slot head that is no usable free slot is dropped from the list (PushFree).
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "edit/package_editor.h"
#include "format/path_normalize.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "package/batch_holding.h"
#include "package/open_lock.h"
#include "package/write_result.h"
#include "platform/env.h"

namespace VFS {

int PackageEditor::RemoveFile(const char* path) {
  try {
    return FinalBarrier(KeepCopiesIfDone(RemoveFileNow(path)));
  } catch (const std::bad_alloc&) {
    ForgetAfterRefusedMemory();
    throw;
  }
}

int PackageEditor::RemoveNamed(const std::string& rel) {
  GivenName given(this, rel, 0);
  return RemoveFile(rel.c_str());
}

int PackageEditor::RemoveFileNow(const char* path) {
  package_.env_->DebugOutput("===VFS: del file start===\n");
  if (!IndexAsTheFileHoldsIt()) return kWriteNotWritable;
  WriteScope scope(this);
  BeginWrite();  // the directory copies as the file holds them
  std::optional<std::string> rel =
      givenName_ != nullptr
          ? std::optional<std::string>(*givenName_)
          : NormalizePath(path, package_.rootPrefix().c_str(), PrefixMode::kWholeIfAbsent);
  package_.EnsureDirTree();
  RemovePlan plan;
  if (const int refused = PlanRemove(rel, &plan); refused != kWriteOk) return refused;
  // Nothing has changed yet: a package that another process has open (open_lock.h) or that
  // cannot be opened for writing stays as it was.
  WriteLock exclusive(package_.reader_.get(), &package_.lock_);
  if (const int refused = exclusive.Take(); refused != kWriteOk) return refused;
  // A delete is never held back: what a batch's adds held goes out first.
  if (!BatchHolding(package_).Apply()) return kWriteNotWritable;
  if (!package_.ReopenForWriting()) return kWriteNotWritable;
  if (const int refused = ReadRemoved(&plan); refused != kWriteOk) return refused;
  return RemovePlanned(plan);
}

int PackageEditor::PlanRemove(const std::optional<std::string>& rel, RemovePlan* plan) {
  // An empty relative name names no stored file, whatever a hand-made index holds under the
  // all-zero key.
  if (!rel || rel->empty()) return kWriteNotStored;
  plan->key = MakeEntryKey(*rel);
  if (!package_.index_.Find(plan->key, &plan->offset)) return kWriteNotStored;
  // An entry that names no live record (the index block at 240, the middle of some data) is
  // treated as missing: freeing what it names would destroy whatever lies there. One that names a
  // slot past the end of the file names nothing to destroy: its record reads as zeros and only
  // the entry goes.
  if (!EnsureOccupancy()) return kWriteNotWritable;
  // An entry removed where the loader does not read as the delete does could come back.
  if (!IndexCountsAreSound()) return kWriteNotWritable;
  plan->pastEnd = uint64_t{plan->offset} + sizeof(FileRecord) > package_.FileSize();
  if (!plan->pastEnd && !state_.occupancy.HasRecord(plan->offset)) return kWriteNotStored;
  return kWriteOk;
}

int PackageEditor::ReadRemoved(RemovePlan* plan) {
  // The record and, right after it, the slot's SpaceBlock. What lies past the end of the file
  // counts as zeros (a missing SpaceBlock frees the slot with capacity 0); a read that fails
  // inside the file stops the delete before anything has changed.
  const uint32_t off = plan->offset;
  plan->fileSize = package_.FileSize();
  if (!package_.file_->Seek(off)) return kWriteNotWritable;
  const bool recordRead = ReadNextRecord(package_.file_.get(), &plan->record);
  const bool spaceRead = recordRead && ReadNextRecord(package_.file_.get(), &plan->space);
  if (!spaceRead && uint64_t{off} + kSlotOverhead <= plan->fileSize) return kWriteNotWritable;
  // Nor does a record whose name is not the one deleted (an entry naming another file's record).
  if (!plan->pastEnd && MakeEntryKey(FieldText(plan->record.name)) != plan->key) {
    return kWriteNotStored;
  }
  // The neighbours that the unlink rewrites must be what the record's links claim; otherwise the
  // delete is refused before anything is written.
  if (!UnlinkIsSound(off, plan->record)) return kWriteNotWritable;
  return kWriteOk;
}

int PackageEditor::RemovePlanned(const RemovePlan& plan) {
  const uint32_t off = plan.offset;
  const uint64_t fileSize = plan.fileSize;
  // The in-memory index and count follow the on-disk index only once its entry is gone: a removal
  // that fails leaves the file where a later lookup still finds it.
  bool written = RemoveIndexEntry(kIndexStart, plan.key);
  if (written) {
    package_.header_.CountFileRemoved();
    package_.index_.Erase(plan.key);
    written = UnlinkFromDirectory(plan.record);
  }
  // A slot that does not lie in the file (a damaged entry) is not put on the free-slot list: its
  // node would be written far past the end, and the file would grow to reach it. Nor is one whose
  // capacity reaches into something else (a damaged SpaceBlock): the next add would take it and
  // write over that; the slot is left unused instead.
  const uint64_t slotEnd = uint64_t{off} + kSlotOverhead + plan.space.capacity;
  const bool slotInFile = off >= kHeaderSize && uint64_t{off} + kSlotOverhead <= fileSize &&
                          (slotEnd > fileSize || state_.occupancy.IsClear(off, slotEnd, off));
  if (written && slotInFile) {
    SpaceBlock node{};
    node.flag = 1;
    node.capacity = plan.space.capacity;
    // The node goes over the record, which the index and the list above must no longer name.
    written = Barrier() && PushFree(&node, off);
  }
  if (written) written = Barrier() && WriteHeader();
  if (!written) {
    package_.ClearDirMap();  // the next use reads the tree as the file now holds it
    return kWriteNotWritable;
  }
  state_.occupancy.RemoveRecord(off);
  if (plan.pastEnd) {
    auto at = std::lower_bound(state_.entriesPastEnd.begin(), state_.entriesPastEnd.end(), off);
    if (at != state_.entriesPastEnd.end() && *at == off) state_.entriesPastEnd.erase(at);
  }
  package_.env_->DebugOutput("===VFS: del file finsihed===\n");
  return kWriteOk;
}

bool PackageEditor::UnlinkFromDirectory(const FileRecord& record) {
  FileRecord prev{};
  FileRecord next{};
  DirNode dir{};
  // A neighbour that is rewritten must have been read whole, or it would be written back as zeros.
  const bool prevRead = record.prevInDir != 0 && ReadRecord(reads(), record.prevInDir, &prev);
  const bool nextRead = record.nextInDir != 0 && ReadRecord(reads(), record.nextInDir, &next);
  const bool dirRead = record.dirNodeOffset != 0 && ReadRecord(reads(), record.dirNodeOffset, &dir);

  if (record.prevInDir != 0) {
    if (!prevRead) return false;
    prev.nextInDir = record.nextInDir;
    if (record.nextInDir != 0) next.prevInDir = record.prevInDir;
  } else if (record.dirNodeOffset != 0) {
    // The record heads its directory's list: the directory now starts with the next record.
    if (!dirRead) return false;
    dir.firstFile = record.nextInDir;
    if (record.nextInDir != 0) {
      next.prevInDir = 0;
      next.dirNodeOffset = record.dirNodeOffset;
    }
  } else if (record.nextInDir != 0) {
    // A record in no directory that still has a next record (the library never writes one): the
    // next record stops naming the freed slot as its predecessor.
    next.prevInDir = 0;
  }
  // The next record is written first, then the previous record or the directory node. Stopped
  // between the two (a crash, a failed write), the list still runs through the deleted record,
  // which is not freed yet, and the next record names its true predecessor; in the other order it
  // would name the deleted record, and a later delete of it would leave the list leading into its
  // freed slot.
  if (record.nextInDir != 0) {
    if (!nextRead) return false;
    if (!Barrier() || !WriteRecord(package_.file_.get(), record.nextInDir, next)) return false;
  }
  if (record.prevInDir != 0) {
    if (!Barrier() || !WriteRecord(package_.file_.get(), record.prevInDir, prev)) return false;
  } else if (record.dirNodeOffset != 0) {
    if (DirNode* copy = package_.FindDirExact(FieldText(dir.name))) {
      copy->firstFile = record.nextInDir;
    }
    if (!Barrier() || !WriteRecord(package_.file_.get(), record.dirNodeOffset, dir)) return false;
  }
  return true;
}

}  // namespace VFS

// package_editor.h - the writing side of an opened package: storing and deleting files.
//
// A Package is what an open package reads: its index, its directory copies, its slots and holds.
// The editor is what changes it: it works on one Package, whose file, header copy and index it
// writes and keeps in step, and it holds no state of its own, so an editor may be made for each
// operation. The caller holds the package's access lock exclusive and its stream lock
// (Package::accessLock, Package::streamLock), and calls Package::EndWrites when it is done.
//
// Every operation works on the package file through the package's current stream: one whole
// record at an absolute offset per write, each write flushed at once, in a fixed order. The
// result codes are those of package/write_result.h.
//
//   add_file.cc        StoreFile (and the copy of the data)
//   delete_file.cc     RemoveFile, UnlinkFromDirectory
//   package_editor.cc  the sync at the end of an operation or a batch
#ifndef VFS_EDIT_PACKAGE_EDITOR_H_
#define VFS_EDIT_PACKAGE_EDITOR_H_

#include <cstdint>
#include <string>

#include "package/package.h"
#include "package/records.h"
#include "platform/env.h"

namespace VFS {

class PackageEditor {
 public:
  explicit PackageEditor(Package& package) : package_(package) {}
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
  // Syncs the writes that a batch left unsynced (durability.h); true when there were none or the
  // sync succeeded. REQUIRES: the caller holds the access and stream locks, as for an add.
  bool SyncOwed();

 private:
  // The sync when the outermost add or delete has succeeded: at kFull, its last writes reach the
  // device before the call returns. Returns `result`, or kWriteNotWritable when the sync failed.
  int FinalBarrier(int result);
  // StoreFile once the source is open: `length` is its size in bytes.
  int StoreFileNow(const char* path, const char* source);
  int RemoveFileNow(const char* path);
  int StoreOpenedFile(const char* path, const std::string& rel, platform::SourceFile* source,
                      int64_t length);
  // Stores the new copy once every refusal has been decided and the stream is open for writing:
  // into the free slot `slot` whose node is `node`, or appended when `slot` is 0.
  int WriteNewCopy(const char* path, const std::string& rel, platform::SourceFile* source,
                   uint32_t size, uint32_t slot, SpaceBlock node);
  // RemoveFile(path) for a replacement, then the start of a fresh add of `rel`.
  int DeleteStoredCopy(const char* path, const std::string& rel);
  // A replacement whose new copy goes into the free slot `slot` (its node `node`), or is appended
  // when `slot` is 0, rather than into the stored copy's slot at `stored`: the new slot is written
  // before the stored copy is deleted. `lastRead` is where the free-slot search left `node`.
  int ReplaceElsewhere(const char* path, const std::string& rel, platform::SourceFile* source,
                       uint32_t size, uint32_t slot, SpaceBlock node, uint32_t lastRead,
                       uint32_t stored);
  // The record of a new copy of `size` bytes stored under `rel`, links 0.
  FileRecord NewRecord(const char* path, const std::string& rel, uint32_t size) const;
  // Appends a slot at the end of the file: `record`, `node` with capacity `size`, the data;
  // `offset` receives the slot's offset. A source found short puts the slot on the free list
  // and gives kWriteSourceUnreadable.
  int AppendSlot(const FileRecord& record, SpaceBlock node, platform::SourceFile* source,
                 uint32_t size, uint32_t* offset);
  // Copies the data into the free slot at `slot`, which stays on the free list.
  int CopyIntoSlot(uint32_t slot, platform::SourceFile* source, uint32_t size);
  // Takes the free slot (TakeFreeSlot), writes the header and then `record` at `slot`.
  int TakeSlot(SpaceBlock* node, uint32_t size, uint32_t slot, const FileRecord& record);
  // Links the record written at `offset` (a slot of `capacity` data bytes) into its directory,
  // adds its index entry and writes the header.
  int FinishNewCopy(FileRecord* record, uint32_t offset, uint32_t capacity, const std::string& rel);
  // Takes `record` (as read from the file) out of its directory's file list, on disk and in the
  // package's directory copies. REQUIRES: UnlinkIsSound for the record.
  bool UnlinkFromDirectory(const FileRecord& record);

  Package& package_;
};

}  // namespace VFS

#endif  // VFS_EDIT_PACKAGE_EDITOR_H_

// dir_walk.h - the walk over a directory's file list, as FindFileInDir and FindNextFileInDir make
// it: each file opened as a handle on it opens (Package::OpenSlot), only live files handed out.
#ifndef VFS_PACKAGE_DIR_WALK_H_
#define VFS_PACKAGE_DIR_WALK_H_

#include <cstdint>

#include "format/records.h"
#include "package/package.h"

namespace VFS {

class DirWalk {
 public:
  using OpenedSlot = Package::OpenedSlot;
  // A walk over the lists of `package`, through its current file. The caller holds the package's
  // access lock exclusive and its stream lock.
  explicit DirWalk(Package& package) : package_(package) {}

  // The first file of `dir` whose extension is `ext` (null: every file), opened into `*slot`;
  // false when there is none.
  bool First(const char* dir, const char* ext, OpenedSlot* slot);
  // The next matching file of the list after `from`, a slot that was opened by First or
  // Next and has been closed since; false at the end. Counted across the calls that continue
  // it (OpenedSlot::walkSteps), a walk opens at most as many records as the file can hold, so a
  // list that loops back ends.
  // Both hand out only live files of the directory: records that name the directory's node and
  // whose name's key the index maps to them. A record that is not (a file deleted while a listing
  // stood before it) is skipped, and the walk goes on with the list as the file holds it.
  bool Next(const OpenedSlot& from, const char* ext, OpenedSlot* slot);

 private:
  // Whether `record`, read at `recordOffset`, is a live file of the directory node at `dirNode`
  // (0: of any directory): the index maps the key of its name to it.
  bool IsLiveFileOf(uint32_t recordOffset, const FileRecord& record, uint32_t dirNode) const;
  // The directory walk from the record at `next`; `from` is the record whose link led there (0 for
  // a directory's first file), `dirNode` the directory node its records name (0 until the first
  // live one names it), `steps` the records visited so far.
  bool WalkFileList(uint32_t from, uint32_t next, uint32_t dirNode, const char* ext, uint64_t steps,
                    OpenedSlot* found);
  // Reads the record at `offset` through the package's stream and puts the stream back where it
  // stood.
  bool ReadRecordInPlace(uint32_t offset, FileRecord* record);

  Package& package_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_DIR_WALK_H_

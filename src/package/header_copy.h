// header_copy.h - the package's working copy of its header.
//
// The header is read once at open and written back whole at offset 0 by the operations that
// change the package: the add, the delete and each directory node created. In between, the copy is
// what they change, in memory only: the head of the free-slot list, the head of the free
// directory-node list and the file count. The root prefix is lower-cased in the copy as it is
// read; the reserved bytes stay as they were read.
#ifndef VFS_PACKAGE_HEADER_COPY_H_
#define VFS_PACKAGE_HEADER_COPY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/records.h"
#include "platform/env.h"

namespace VFS {

class HeaderCopy {
 public:
  // Reads the header at offset 0 of `file`. False when it does not arrive whole or has a version
  // this library does not read; what was read stays in the copy, the root prefix as it was.
  bool Read(platform::File* file);
  // Writes the copy whole at offset 0 and flushes.
  bool Write(platform::File* file) const;

  const PackageHeader& fields() const { return header_; }
  // header_.rootPrefix as text, lower case.
  const std::string& rootPrefix() const { return rootPrefix_; }
  uint32_t rootDirOffset() const { return header_.rootDirOffset; }

  // The fields the writing operations change; Write puts them into the file.
  uint32_t freeSpaceHead() const { return header_.freeSpaceHead; }
  uint32_t& freeSpaceHead() { return header_.freeSpaceHead; }
  uint32_t freeDirHead() const { return header_.freeDirHead; }
  uint32_t& freeDirHead() { return header_.freeDirHead; }
  // One stored file more or less; the count stays put at its limits rather than wrap.
  void CountFileAdded() {
    if (header_.fileCount != UINT32_MAX) ++header_.fileCount;
  }
  void CountFileRemoved() {
    if (header_.fileCount != 0) --header_.fileCount;
  }
  // Sets the count to `live`, the number of files the index holds, when it is one off or below it:
  // what an add or a delete leaves when it stops between its index and its header, or a batch of
  // adds between its counts and its header (verify.h). A count further above is kept as read.
  void SettleFileCount(size_t live) {
    const uint64_t count = header_.fileCount;
    if (count < live || count == live + 1) header_.fileCount = static_cast<uint32_t>(live);
  }

 private:
  PackageHeader header_{};
  std::string rootPrefix_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_HEADER_COPY_H_

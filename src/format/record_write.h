// record_write.h - the one way the writing operations put a record other than the header into a
// package file.
//
// Offsets 0 to 239 hold the header and nothing else. A link in a damaged package can name an offset
// in that range; a record written there would reach into the index block at 240 (the header
// rewrite at the end of an add or delete restores only the first 240 bytes), so such a write is
// refused and the operation reports that the package could not be written.
#ifndef VFS_FORMAT_RECORD_WRITE_H_
#define VFS_FORMAT_RECORD_WRITE_H_

#include <cstdint>

#include "format/record_io.h"
#include "format/records.h"
#include "platform/env.h"

namespace VFS {

// The largest package file the writing operations make. Offsets are 32-bit, so every byte of a
// package, and the position just after its last byte, must be a 32-bit number: a package grows to
// 2^32 - 1 bytes at most.
constexpr uint64_t kMaxPackageSize = 0xFFFFFFFFu;

// Seeks to `offset`, writes `record` whole and flushes. False when `offset` lies inside the header
// or the seek, the write or the flush fails.
template <typename Record>
bool WriteRecord(platform::File* file, uint32_t offset, const Record& record) {
  return offset >= kHeaderSize && WriteRecordAt(file, offset, record);
}

}  // namespace VFS

#endif  // VFS_FORMAT_RECORD_WRITE_H_

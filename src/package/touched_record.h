// touched_record.h - which remembered record a write reaches into.
#ifndef VFS_PACKAGE_TOUCHED_RECORD_H_
#define VFS_PACKAGE_TOUCHED_RECORD_H_

#include <cstddef>
#include <cstdint>

namespace VFS {

// The remembered record, among `records` (a map from offset to anything, records `size` bytes
// long and disjoint), that the bytes [offset, offset + length) reach into; records.end() when
// none.
template <typename Map>
typename Map::const_iterator Touched(const Map& records, size_t size, uint64_t offset,
                                     size_t length) {
  const uint64_t end = offset + length;
  auto it = end > UINT32_MAX ? records.end() : records.lower_bound(static_cast<uint32_t>(end));
  if (it == records.begin()) return records.end();
  --it;  // the last record that starts before the write ends; earlier ones end before it starts
  return uint64_t{it->first} + size > offset ? it : records.end();
}

}  // namespace VFS

#endif  // VFS_PACKAGE_TOUCHED_RECORD_H_

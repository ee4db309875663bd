// record_writes.h - expected writes for byte-level tests: a whole record (or data) at an offset,
// applied to a package image in order, and free-slot nodes built field by field.
#ifndef VFS_TESTS_SUPPORT_RECORD_WRITES_H_
#define VFS_TESTS_SUPPORT_RECORD_WRITES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/package_builder.h"

namespace vfs_test {

// One whole-record write: its offset and bytes.
struct Write {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

template <typename Record>
Write WriteOf(uint32_t offset, const Record& record) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return {offset, std::vector<uint8_t>(p, p + sizeof(record))};
}
inline Write WriteOf(uint32_t offset, const std::string& data) {
  return {offset, std::vector<uint8_t>(data.begin(), data.end())};
}

// `image` with the first `count` of `writes` applied, in order.
inline PackageImage Apply(PackageImage image, const std::vector<Write>& writes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    image.Put(writes[i].offset, writes[i].bytes.data(), writes[i].bytes.size());
  }
  return image;
}

inline SpaceBlock Node(uint32_t flag, uint32_t capacity, uint32_t nextFree, uint32_t prevFree) {
  SpaceBlock node{};
  node.flag = flag;
  node.capacity = capacity;
  node.nextFree = nextFree;
  node.prevFree = prevFree;
  return node;
}

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_RECORD_WRITES_H_

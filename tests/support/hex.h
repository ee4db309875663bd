// hex.h - bytes as lower-case hex digits, the form digests are published in.
#ifndef VFS_TESTS_SUPPORT_HEX_H_
#define VFS_TESTS_SUPPORT_HEX_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vfs_test {

inline std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_HEX_H_

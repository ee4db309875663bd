// empty_package.h - the smallest package that can be opened and extended: the header, an empty
// index block of 64 places at 240 and the root directory node right after it (at 1852).
//
// The library itself never creates a package; the command-line tool, the benchmarks and the fuzz
// targets make new ones from this one layout.
#ifndef VFS_FORMAT_EMPTY_PACKAGE_H_
#define VFS_FORMAT_EMPTY_PACKAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace VFS {

// The bytes of an empty package whose root prefix is `rootPrefix`, stored as given (callers pass
// it normalized). REQUIRES: rootPrefix.size() < 192.
std::vector<uint8_t> EmptyPackageImage(const std::string& rootPrefix);

}  // namespace VFS

#endif  // VFS_FORMAT_EMPTY_PACKAGE_H_

// writable_package.h - a package opened directly (outside the registry) and switched to reading
// and writing, as an add or a delete leaves it, for tests of single write operations.
#ifndef VFS_TESTS_SUPPORT_WRITABLE_PACKAGE_H_
#define VFS_TESTS_SUPPORT_WRITABLE_PACKAGE_H_

#include <memory>
#include <string>

#include "package/package.h"
#include "support/package_builder.h"

namespace vfs_test {

// Writes `image` to the local file `path`, opens it and reopens it in mode "r+b"; null when
// either fails.
std::unique_ptr<VFS::Package> OpenForWriting(const PackageImage& image,
                                             const std::string& path = "p.pak");

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_WRITABLE_PACKAGE_H_

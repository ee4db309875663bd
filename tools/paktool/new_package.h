// new_package.h - writing a new, empty package file (create, and the copy that compact makes).
#ifndef VFS_TOOLS_PAKTOOL_NEW_PACKAGE_H_
#define VFS_TOOLS_PAKTOOL_NEW_PACKAGE_H_

#include <optional>
#include <string>

namespace paktool {

// The root prefix as a package stores it (normalized: lower case, '\' separators), or nullopt
// when it would not fit the header's field.
std::optional<std::string> StoredPrefix(const std::string& prefix);

// Writes the empty package with root prefix `storedPrefix` to `fd` and syncs it. False on a
// write error (errno tells).
bool WriteEmptyPackage(int fd, const std::string& storedPrefix);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_NEW_PACKAGE_H_

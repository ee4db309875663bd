// dir_enum.h - enumeration of the entries of one directory that match a wildcard.
#ifndef VFS_PLATFORM_DIR_ENUM_H_
#define VFS_PLATFORM_DIR_ENUM_H_

#include <optional>
#include <string>
#include <vector>

namespace VFS::platform {

// The names of the entries of `directory` (a local path) that match the shell wildcard `pattern`
// without regard to letter case, in the order the directory delivers them; "." and ".." are never
// listed. Nullopt when the directory cannot be opened.
std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                     const std::string& pattern);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_DIR_ENUM_H_

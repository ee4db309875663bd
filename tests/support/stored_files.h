// stored_files.h - what the host sees of stored files, through the exported calls: the bytes of a
// stored file and the names of a directory's listing.
#ifndef VFS_TESTS_SUPPORT_STORED_FILES_H_
#define VFS_TESTS_SUPPORT_STORED_FILES_H_

#include <optional>
#include <string>
#include <vector>

namespace vfs_test {

// The bytes of the stored file `path` read through Hfopen and Hfread (package null), or nullopt
// when Hfopen finds nothing.
std::optional<std::string> ReadStored(const std::string& path);

// The names FindFileInDir / FindNextFileInDir list for `dir` (every package when `package` is
// null), in their order. At most 10000 names, so that a listing that loops ends.
std::vector<std::string> ListStored(const std::string& dir, const char* package = nullptr);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_STORED_FILES_H_

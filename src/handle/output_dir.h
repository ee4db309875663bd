// output_dir.h - the directory in which GetStdFile creates its copies and appends to vfs.log.
#ifndef VFS_HANDLE_OUTPUT_DIR_H_
#define VFS_HANDLE_OUTPUT_DIR_H_

#include <string>

namespace VFS {

// Names the directory (local spelling, a trailing separator optional); "" is the current
// directory, the default.
void SetOutputDirectory(const std::string& dir);

// `name` inside the output directory; `name` itself for the current directory.
std::string InOutputDirectory(const std::string& name);

}  // namespace VFS

#endif  // VFS_HANDLE_OUTPUT_DIR_H_

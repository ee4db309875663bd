// file_kind.h - what kind of file a stream reads.
#ifndef VFS_PLATFORM_FILE_KIND_H_
#define VFS_PLATFORM_FILE_KIND_H_

#include <cstdio>

namespace VFS::platform {

// True when `stream` reads a regular file (not a directory, a device or a pipe, whose length a
// seek to the end does not tell).
bool IsRegularFile(FILE* stream);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FILE_KIND_H_

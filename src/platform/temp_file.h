// temp_file.h - the read-write files that stored images are copied into for hosts.
//
// Both kinds are created by name in the current directory, and only as new files: a name that is
// already there, whatever it is (a host's own file, a hard link, a symbolic link, a FIFO), is never
// opened, truncated or removed; the caller learns that the name is taken and picks another. Every
// creation consults the stream fault hook (IoOp::kOpen, fault_injection.h) and the creation hook
// below.
#ifndef VFS_PLATFORM_TEMP_FILE_H_
#define VFS_PLATFORM_TEMP_FILE_H_

#include <cstdio>
#include <functional>
#include <string>

namespace VFS::platform {

enum class TempFileKind {
  kTemporary,  // CreateTemporaryFile: gone once its stream is closed
  kFallback,   // CreateFallbackFile: stays on disk
};

// Creates the new file `name` for reading and writing in binary mode, readable and writable by the
// user only, and removes the name from the directory at once: the file lives exactly as long as
// the stream. Null when the file cannot be created or its name cannot be removed; `*taken` (when
// not null) is then set when the failure is that something of that name exists already.
FILE* CreateTemporaryFile(const std::string& name, bool* taken);

// Creates the new file `name` for reading and writing in binary mode as an ordinary file
// (permissions as the umask leaves them) that stays after its stream is closed. Null when it
// cannot be created; `*taken` as for CreateTemporaryFile.
FILE* CreateFallbackFile(const std::string& name, bool* taken);

// Test hook, called before each creation with its kind and name; returning true makes that
// creation fail (the name does not count as taken). An empty function removes the hook.
using TempFileHook = std::function<bool(TempFileKind kind, const std::string& name)>;
void SetTempFileHook(TempFileHook hook);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_TEMP_FILE_H_

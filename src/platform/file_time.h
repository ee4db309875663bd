// file_time.h - the last-write time of a local file as a FILETIME.
#ifndef VFS_PLATFORM_FILE_TIME_H_
#define VFS_PLATFORM_FILE_TIME_H_

#include <cstdint>
#include <string>

namespace VFS::platform {

// 100-ns intervals between 1601-01-01 00:00 UTC and 1970-01-01 00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// The modification time of the local file `path` in 100-ns intervals since 1601-01-01 UTC, or 0
// when the file cannot be read, is not a regular file (a directory, a FIFO, a device) or its time
// lies before 1601. Never waits for the other end of a FIFO.
uint64_t LastWriteFileTime(const std::string& path);

// Converts a FILETIME back to seconds and nanoseconds since 1970 (for display).
void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FILE_TIME_H_

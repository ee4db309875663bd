// file_time.h - FILETIME values: 100-ns intervals since 1601-01-01 00:00 UTC.
#ifndef VFS_PLATFORM_FILE_TIME_H_
#define VFS_PLATFORM_FILE_TIME_H_

#include <cstdint>

namespace VFS::platform {

// 100-ns intervals between 1601-01-01 00:00 UTC and 1970-01-01 00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// Seconds and nanoseconds since 1970 as a FILETIME; 0 for a time before 1601 or past the range.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// Converts a FILETIME back to seconds and nanoseconds since 1970 (for display).
void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FILE_TIME_H_

// file_times.h - modification times between local files (timespec) and stored records (FILETIME:
// 100-ns intervals since 1601-01-01 UTC).
#ifndef VFS_TOOLS_PAKTOOL_FILE_TIMES_H_
#define VFS_TOOLS_PAKTOOL_FILE_TIMES_H_

#include <time.h>

#include <cstdint>

namespace paktool {

// `t` as a FILETIME; 0 (no time) for a time before 1601.
uint64_t FileTimeOf(const timespec& t);

// The FILETIME `fileTime` as a timespec. REQUIRES: fileTime != 0.
timespec TimespecOf(uint64_t fileTime);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_FILE_TIMES_H_

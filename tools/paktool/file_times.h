// file_times.h - modification times between local files (timespec) and stored records (FILETIME:
// 100-ns intervals since 1601-01-01 UTC).
#ifndef VFS_TOOLS_PAKTOOL_FILE_TIMES_H_
#define VFS_TOOLS_PAKTOOL_FILE_TIMES_H_

#include <time.h>

#include <cstdint>
#include <string>

namespace VFS {
class Package;
}

namespace paktool {

// `t` as a FILETIME; 0 (no time) for a time before 1601.
uint64_t FileTimeOf(const timespec& t);

// The FILETIME `fileTime` as a timespec. REQUIRES: fileTime != 0.
timespec TimespecOf(uint64_t fileTime);

// Writes `fileTime` into the record of the stored file `path` unless it holds that time already.
// The library records the time of the local file named like the stored path; the tool stores the
// source's time instead. False when the record cannot be read or written.
bool SetRecordTime(VFS::Package& package, const std::string& path, uint64_t fileTime);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_FILE_TIMES_H_

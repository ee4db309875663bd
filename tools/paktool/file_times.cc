// file_times.cc - time conversions between local files and stored records.
#include "file_times.h"

#include "format/inspect.h"

namespace paktool {

uint64_t FileTimeOf(const timespec& t) {
  const int64_t kSecondsFrom1601 = static_cast<int64_t>(VFS::kStoredTimeUnixEpoch / 10000000);
  // Tested before the cast below, where a negative sum would wrap to a huge unsigned time.
  if (t.tv_sec < -kSecondsFrom1601) return 0;
  // Counts whole 100-ns units: a tv_nsec of 250 adds 2, and the remaining 50 ns are dropped.
  return static_cast<uint64_t>(t.tv_sec + kSecondsFrom1601) * 10000000 +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

timespec TimespecOf(uint64_t fileTime) {
  int64_t seconds;
  int32_t nanos;
  VFS::StoredTimeToUnix(fileTime, &seconds, &nanos);
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = nanos;
  return t;
}

}  // namespace paktool

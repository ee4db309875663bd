// file_times.cc - time conversions and the record's time field.
#include "file_times.h"

#include "format/record_io.h"
#include "format/records.h"
#include "package/package.h"
#include "platform/env.h"
#include "platform/file_time.h"

namespace paktool {

uint64_t FileTimeOf(const timespec& t) {
  const int64_t kSecondsFrom1601 =
      static_cast<int64_t>(VFS::platform::kFileTimeUnixEpoch / 10000000);
  if (t.tv_sec < -kSecondsFrom1601) return 0;
  return static_cast<uint64_t>(t.tv_sec + kSecondsFrom1601) * 10000000 +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

timespec TimespecOf(uint64_t fileTime) {
  int64_t seconds;
  int32_t nanos;
  VFS::platform::FileTimeToUnix(fileTime, &seconds, &nanos);
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = nanos;
  return t;
}

bool SetRecordTime(VFS::Package& package, const std::string& path, uint64_t fileTime) {
  uint32_t at = package.FindRecord(path.c_str());
  VFS::FileRecord record{};
  if (at == 0 || !VFS::ReadRecord(package.file(), at, &record)) return false;
  if (VFS::FileTimeOf(record) == fileTime) return true;
  record.fileTimeLow = static_cast<uint32_t>(fileTime);
  record.fileTimeHigh = static_cast<uint32_t>(fileTime >> 32);
  return VFS::WriteRecordAt(package.file(), at, record);
}

}  // namespace paktool

// file_time.cc - conversions between FILETIME and the Unix clock.
#include "platform/file_time.h"

namespace VFS::platform {

// Converts between the two clocks by scaling seconds to 100-ns ticks and shifting by the epoch
// constant. The 128-bit arithmetic keeps an extreme second count from overflowing before the range
// check.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  __extension__ typedef __int128 Int128;
  Int128 ticks = static_cast<Int128>(seconds) * 10000000 + nanoseconds / 100 +
                 static_cast<Int128>(kFileTimeUnixEpoch);
  if (ticks < 0 || ticks > static_cast<Int128>(UINT64_MAX)) return 0;
  return static_cast<uint64_t>(ticks);
}

void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds) {
  __extension__ typedef __int128 Int128;
  Int128 since = static_cast<Int128>(fileTime) - static_cast<Int128>(kFileTimeUnixEpoch);
  Int128 sec = since / 10000000;
  Int128 rem = since % 10000000;
  // Division truncates toward zero, so a time before 1970 borrows a second: one tick before gives
  // sec -1 and 999999900 ns.
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  *seconds = static_cast<int64_t>(sec);
  *nanoseconds = static_cast<int32_t>(rem * 100);
}

}  // namespace VFS::platform

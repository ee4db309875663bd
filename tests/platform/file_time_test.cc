// file_time_test.cc - modification times as FILETIME values and back.
#include "platform/env.h"
#include "platform/file_time.h"

#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include "support/fifo_guard.h"
#endif
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

// Stamps a local file, reads its time back through the default Env as a count of 100-ns units, and
// splits that count into Unix seconds and nanoseconds. Zero stands for having no time, and the
// tests expect it for a missing file, a directory and devices. Where FIFOs exist, one must give
// zero too, without the guard firing.
class FileTimeTest : public VfsTest {};

TEST_F(FileTimeTest, ConvertsModificationTimes) {
  WriteLocalFile("f", "x");
  // 2001-09-09 01:46:40.1234567 UTC; the FILETIME keeps 100-ns units.
  ASSERT_TRUE(SetModificationTime("f", 1000000000, 123456789));
  // The 123456789 ns make 1234567 whole units and the last 89 ns are dropped, so the way back
  // gives 123456700.
  const uint64_t want = 1000000000ull * 10000000 + 1234567 + VFS::platform::kFileTimeUnixEpoch;
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("f"), want);
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  VFS::platform::FileTimeToUnix(want, &seconds, &nanoseconds);
  EXPECT_EQ(seconds, 1000000000);
  EXPECT_EQ(nanoseconds, 123456700);
  // Before 1970 the seconds are negative and the nanoseconds stay in [0, 1e9).
  VFS::platform::FileTimeToUnix(VFS::platform::kFileTimeUnixEpoch - 5, &seconds, &nanoseconds);
  // Five units before the epoch are -500 ns, which become second -1 plus 999999500 ns; division
  // that truncates toward zero would give second 0 and a negative remainder.
  EXPECT_EQ(seconds, -1);
  EXPECT_EQ(nanoseconds, 999999500);
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("missing"), 0u);
}

#if defined(_WIN32)
TEST_F(FileTimeTest, OnlyRegularFilesHaveATime) {
  std::filesystem::create_directory("dir");
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("dir"), 0u);
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("NUL"), 0u);
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("CON"), 0u);
}
#else
TEST_F(FileTimeTest, OnlyRegularFilesHaveATimeAndAFifoIsNotWaitedOn) {
  FifoGuard guard;
  ASSERT_TRUE(guard.Make("fifo"));
  std::filesystem::create_directory("dir");
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("fifo"), 0u);
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("dir"), 0u);
  EXPECT_EQ(VFS::platform::DefaultEnv()->LastWriteFileTime("/dev/null"), 0u);
  EXPECT_FALSE(guard.fired());
}
#endif

}  // namespace
}  // namespace vfs_test

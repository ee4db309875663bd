// posix_env_test.cc - the debug channel of the POSIX Env (silent unless VFS_DEBUG is set), and the
// time a source tells of itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/env.h"
#include "platform/file_time.h"

namespace vfs_test {
namespace {

TEST(PosixEnvTest, VfsDebugSwitchesTheDebugChannelOnStandardErrorOn) {
  VFS::platform::Env* env = VFS::platform::DefaultEnv();
  unsetenv("VFS_DEBUG");
  testing::internal::CaptureStderr();
  env->DebugOutput("quiet\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("VFS_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  env->DebugOutput("loud\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
  unsetenv("VFS_DEBUG");
}

// An add takes the time of the local file named like the stored path from its source when that is
// the same name, instead of opening it again: the two must agree.
TEST(PosixEnvTest, ASourceTellsTheTimeOfTheNameItWasOpenedByOnly) {
  VFS::platform::Env* env = VFS::platform::DefaultEnv();
  char name[] = "/tmp/vfs-source-time-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const struct timespec times[2] = {{1234567890, 123456789}, {1234567890, 123456789}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  const std::string path = name;
  std::unique_ptr<VFS::platform::SourceFile> source = env->OpenSource(path);
  ASSERT_NE(source, nullptr);
  const uint64_t expected = VFS::platform::FileTimeFromUnix(1234567890, 123456789);
  EXPECT_EQ(env->LastWriteFileTime(path), expected);
  EXPECT_EQ(source->LastWriteFileTimeAs(path), std::optional<uint64_t>(expected));
  EXPECT_EQ(source->LastWriteFileTimeAs(path + "x"), std::nullopt);
  source.reset();
  unlink(name);
}

}  // namespace
}  // namespace vfs_test

// posix_env_test.cc - the debug channel of the POSIX Env: silent unless VFS_DEBUG is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.h"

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

}  // namespace
}  // namespace vfs_test

// version_test.cc - the version a host compiles against, the one the build was configured with and
// the one the library reports are the same.
#include <string>

#include <gtest/gtest.h>

#include "vfs.h"

namespace vfs_test {
namespace {

TEST(VersionTest, HeaderBuildAndLibraryAgree) {
  const std::string header = std::to_string(VFS_VERSION_MAJOR) + "." +
                             std::to_string(VFS_VERSION_MINOR) + "." +
                             std::to_string(VFS_VERSION_PATCH);
  EXPECT_EQ(header, VFS_BUILD_VERSION);
  ASSERT_NE(VFS::GetVersion(), nullptr);
  EXPECT_EQ(header, VFS::GetVersion());
}

}  // namespace
}  // namespace vfs_test

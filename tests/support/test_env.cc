// test_env.cc - temporary working directories for tests.
#include "support/test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/hooked_env.h"
#include "vfs.h"

namespace vfs_test {

void VfsTest::SetUp() {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
  oldCwd_ = buf;
  std::string tmpl = (std::filesystem::temp_directory_path() / "vfs_test_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl;
  std::filesystem::create_directories(root_ + "/work");
  std::filesystem::create_directories(root_ + "/resources");
  ASSERT_EQ(chdir((root_ + "/work").c_str()), 0);
}

void VfsTest::TearDown() {
  VFS::ShutdownVFS();
  VFS::SetPackageDir(nullptr);
  VFS::SetAddMessage(true);
  VFS::SetOutputDir(nullptr);
  TestEnv().ClearHooks();
  if (!oldCwd_.empty()) (void)!chdir(oldCwd_.c_str());
  std::error_code ec;
  // Restore permissions a test may have taken away, so that the tree can be removed.
  std::filesystem::permissions(root_ + "/work", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

}  // namespace vfs_test

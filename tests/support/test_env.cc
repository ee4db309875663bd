// test_env.cc - temporary working directories for tests.
#include "support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/hooked_env.h"
#include "vfs.h"

namespace vfs_test {

namespace {

// A new directory of the temporary folder, made only as a new one (as mkdtemp makes it).
std::string MakeTempDirectory() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int tries = 0; tries < 100; ++tries) {
    const std::filesystem::path dir = base / ("vfs_test_" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir.generic_string();
  }
  return "";
}

}  // namespace

void VfsTest::SetUp() {
  std::error_code ec;
  oldCwd_ = std::filesystem::current_path(ec).string();
  ASSERT_FALSE(ec) << ec.message();
  root_ = MakeTempDirectory();
  ASSERT_FALSE(root_.empty());
  std::filesystem::create_directories(root_ + "/work");
  std::filesystem::create_directories(root_ + "/resources");
  std::filesystem::current_path(root_ + "/work", ec);
  ASSERT_FALSE(ec) << ec.message();
}

void VfsTest::TearDown() {
  VFS::ShutdownVFS();
  VFS::SetPackageDir(nullptr);
  VFS::SetAddMessage(true);
  VFS::SetOutputDir(nullptr);
  TestEnv().ClearHooks();
  std::error_code ec;
  if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_, ec);
  // Restore permissions a test may have taken away, so that the tree can be removed.
  std::filesystem::permissions(root_ + "/work", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

}  // namespace vfs_test

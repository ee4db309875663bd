// test_main.cc - the test program runs on the HookedEnv (hooked_env.h) from its first test on,
// in the read mode that VFS_TEST_READ_MODE names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/hooked_env.h"
#include "vfs.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vfs_test::TestEnv();  // installs it
  // VFS_TEST_READ_MODE=mapped runs every test with the packages read through mappings.
  const char* mode = std::getenv("VFS_TEST_READ_MODE");
  if (mode != nullptr && std::strcmp(mode, "mapped") == 0)
    VFS::SetReadMode(VFS::kReadMapped, nullptr);
  return RUN_ALL_TESTS();
}

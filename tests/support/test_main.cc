// test_main.cc - the test program runs on the HookedEnv (hooked_env.h) from its first test on.
#include <gtest/gtest.h>

#include "support/hooked_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vfs_test::TestEnv();  // installs it
  return RUN_ALL_TESTS();
}

// test_env.h - every test runs in a working directory of its own, beside its own "../resources/",
// and leaves the library shut down.
#ifndef VFS_TESTS_SUPPORT_TEST_ENV_H_
#define VFS_TESTS_SUPPORT_TEST_ENV_H_

#include <gtest/gtest.h>

#include <string>

namespace vfs_test {

class VfsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // <root>/resources/<name>, as a path relative to the working directory.
  static std::string Resource(const std::string& name) { return "../resources/" + name; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;    // temporary directory holding work/ and resources/
  std::string oldCwd_;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_TEST_ENV_H_

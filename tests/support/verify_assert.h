// verify_assert.h - a gtest assertion that a package file breaks no link rule.
#ifndef VFS_TESTS_SUPPORT_VERIFY_ASSERT_H_
#define VFS_TESTS_SUPPORT_VERIFY_ASSERT_H_

#include <gtest/gtest.h>

#include <string>

namespace vfs_test {

// Success when VerifyPackage finds nothing in the package file at `path`; otherwise the failure
// message lists every violation. Use as EXPECT_TRUE(PackageIsSound(path)).
::testing::AssertionResult PackageIsSound(const std::string& path);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_VERIFY_ASSERT_H_

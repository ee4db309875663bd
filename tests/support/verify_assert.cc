// verify_assert.cc - the package checker as a gtest assertion.
#include "support/verify_assert.h"

#include "format/verify.h"

namespace vfs_test {

::testing::AssertionResult PackageIsSound(const std::string& path) {
  std::vector<VFS::Violation> found = VFS::VerifyPackage(path);
  if (found.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << path << " breaks " << found.size() << " rule(s):";
  // The line break goes in front of each description, so the summary line above needs none of its
  // own and no break is added after the last violation.
  for (const VFS::Violation& v : found) result << "\n  " << VFS::DescribeViolation(v);
  return result;
}

}  // namespace vfs_test

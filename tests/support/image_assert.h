// image_assert.h - a gtest assertion that two package images hold the same bytes, naming the
// first places where they differ.
#ifndef VFS_TESTS_SUPPORT_IMAGE_ASSERT_H_
#define VFS_TESTS_SUPPORT_IMAGE_ASSERT_H_

#include <gtest/gtest.h>

#include "support/package_builder.h"

namespace vfs_test {

// Use as EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(path), expected)).
::testing::AssertionResult SameBytes(const PackageImage& actual, const PackageImage& expected);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_IMAGE_ASSERT_H_

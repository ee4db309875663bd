// image_assert.cc - byte comparison of package images.
#include "support/image_assert.h"

#include <algorithm>

namespace vfs_test {

::testing::AssertionResult SameBytes(const PackageImage& actual, const PackageImage& expected) {
  const std::vector<uint8_t>& a = actual.bytes();
  const std::vector<uint8_t>& e = expected.bytes();
  if (a == e) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "the images differ";
  if (a.size() != e.size()) result << ": " << a.size() << " bytes, expected " << e.size();
  // Runs of differing bytes, as [start, end), the first few only.
  int runs = 0;
  // Bytes past the shorter image are not compared; only the two sizes above tell of them.
  size_t common = std::min(a.size(), e.size());
  for (size_t i = 0; i < common && runs < 8;) {
    if (a[i] == e[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < common && a[j] != e[j]) ++j;
    // int{} prints the byte as a number instead of a character, and std::dec restores decimal
    // offsets for the next run. If only bytes 4 and 5 differ, the run reads [4, 6).
    result << "\n  bytes [" << i << ", " << j << ") differ, first 0x" << std::hex << int{a[i]}
           << " expected 0x" << int{e[i]} << std::dec;
    ++runs;
    i = j;
  }
  return result;
}

}  // namespace vfs_test

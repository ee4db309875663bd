// md5_test.cc - the MD5 digest at the places a hand-written one goes wrong: the empty input (which
// entry keys never hash), the tail that needs a second padding block, whole blocks read in place
// from any address, and input of many blocks. RFC 1321's own suite runs through entry keys in
// entry_key_test.
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hex.h"

namespace vfs_test {
namespace {

std::string Md5Hex(const void* data, size_t size) {
  uint8_t digest[16];
  VFS::platform::Md5(data, size, digest);
  return Hex(digest, sizeof digest);
}

TEST(Md5Test, EmptyInputWithoutData) {
  EXPECT_EQ(Md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, RunsOfOneLetterAcrossThePaddingBoundaries) {
  // 55 bytes are the most one padded block holds; 56 to 63 need a second; 64 is a whole block
  // with the padding alone in the next; 119 and 120 repeat the boundary after one whole block.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"}, {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    const std::string text(c.length, 'a');
    EXPECT_EQ(Md5Hex(text.data(), text.size()), c.digest) << c.length << " bytes";
    // The same bytes at an odd address: blocks are read where they lie.
    std::vector<char> shifted(c.length + 1);
    std::memcpy(shifted.data() + 1, text.data(), c.length);
    EXPECT_EQ(Md5Hex(shifted.data() + 1, c.length), c.digest) << c.length << " bytes, unaligned";
  }
}

}  // namespace
}  // namespace vfs_test

// entry_key_test.cc - entry keys are plain MD5 digests (RFC 1321) of the stored name.
#include "format/entry_key.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"

namespace vfs_test {
namespace {

std::string Hex(const VFS::EntryKey& key) { return vfs_test::Hex(key.data(), key.size()); }

TEST(EntryKeyTest, MatchesTheRfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } vectors[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) EXPECT_EQ(Hex(VFS::MakeEntryKey(v.text)), v.digest) << v.text;
}

TEST(EntryKeyTest, EmptyNameKeepsTheAllZeroKey) {
  // MD5("") is d41d8cd98f00b204e9800998ecf8427e; the empty name is not hashed at all.
  EXPECT_EQ(Hex(VFS::MakeEntryKey("")), std::string(32, '0'));
}

TEST(EntryKeyTest, HashesEveryByteOfLongNames) {
  std::string a(300, 'x');
  std::string b = a;
  b.back() = 'y';
  EXPECT_NE(VFS::MakeEntryKey(a), VFS::MakeEntryKey(b));
  // The bytes are hashed as they stand: no case folding inside the key.
  EXPECT_NE(VFS::MakeEntryKey("a\\b"), VFS::MakeEntryKey("A\\b"));
}

}  // namespace
}  // namespace vfs_test

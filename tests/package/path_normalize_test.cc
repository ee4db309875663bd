// path_normalize_test.cc - NormalizePath: case, separator runs, the prefix cut and the two modes.
#include "package/path_normalize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vfs_test {
namespace {

using VFS::NormalizePath;
using VFS::PrefixMode;

constexpr PrefixMode kWhole = PrefixMode::kWholeIfAbsent;
constexpr PrefixMode kRequire = PrefixMode::kRequirePrefix;

struct Case {
  const char* what;
  const char* path;
  const char* prefix;
  PrefixMode mode;
  std::optional<std::string> want;
};

TEST(NormalizePathTest, Table) {
  const Case cases[] = {
      {"null path", nullptr, nullptr, kWhole, std::nullopt},
      {"null path, prefix", nullptr, "data\\", kRequire, std::nullopt},
      {"empty path", "", nullptr, kWhole, ""},
      {"empty path, mode 1, no prefix", "", nullptr, kRequire, ""},
      {"empty path, absent prefix, mode 1", "", "data\\", kRequire, ""},
      {"case and slashes", "Data/Textures/Stone.DDS", nullptr, kWhole, "data\\textures\\stone.dds"},
      {"only ASCII letters fold", "A\xC3\x84Z@[`{", nullptr, kWhole, "a\xC3\x84z@[`{"},
      {"run of 2", "a//b", nullptr, kWhole, "a\\b"},
      {"run of 3", "a\\/\\b", nullptr, kWhole, "a\\\\b"},
      {"run of 4", "a////b", nullptr, kWhole, "a\\\\b"},
      {"run of 5", "a/\\/\\/b", nullptr, kWhole, "a\\\\\\b"},
      {"leading run of 3", "///a", nullptr, kWhole, "\\\\a"},
      {"trailing run of 5", "a\\\\\\\\\\", nullptr, kWhole, "a\\\\\\"},
      {"single separators kept", "\\a\\b\\", nullptr, kWhole, "\\a\\b\\"},
      {"prefix at start", "data\\docs\\a.txt", "data\\", kWhole, "docs\\a.txt"},
      {"prefix after a directory", "c:/game/data/docs/a.txt", "data\\", kRequire, "docs\\a.txt"},
      {"prefix twice: first occurrence", "data\\data\\a", "data\\", kWhole, "data\\a"},
      {"prefix inside a longer name", "metadata\\a", "data\\", kRequire, "a"},
      {"prefix in upper case", "data\\a", "DATA\\", kRequire, "a"},
      {"prefix separators not converted", "data\\a", "data/", kRequire, std::nullopt},
      {"prefix with '/' in mode 0", "data/a", "data/", kWhole, "data\\a"},
      {"prefix absent, mode 0", "music\\a.ogg", "data\\", kWhole, "music\\a.ogg"},
      {"prefix absent, mode 1", "music\\a.ogg", "data\\", kRequire, std::nullopt},
      {"no prefix, mode 1", "music\\a.ogg", nullptr, kRequire, std::nullopt},
      {"empty prefix, mode 0", "Music/A.ogg", "", kWhole, "music\\a.ogg"},
      {"empty prefix, mode 1", "Music/A.ogg", "", kRequire, "music\\a.ogg"},
      {"path ends with the prefix", "x/Data/", "data\\", kRequire, ""},
      {"path is the prefix", "data\\", "data\\", kWhole, ""},
      // The prefix is looked for after the runs have shrunk.
      {"prefix across a shrunk run", "data//a", "data\\", kRequire, "a"},
      {"prefix holding a doubled separator", "data//a", "data\\\\", kRequire, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePath(c.path, c.prefix, c.mode), c.want) << c.what;
    // The lookups' normalization on the stack gives the same, with the path's length.
    VFS::NormalizedPath normalized;
    std::string_view rel;
    size_t length = 99;
    const bool got = normalized.Normalize(c.path, c.prefix, c.mode, &rel, &length);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, c.want) << c.what;
    EXPECT_EQ(length, c.path != nullptr ? std::strlen(c.path) : 0) << c.what;
  }
}

// Paths around the length where the normalization on the stack gives way to the heap, with runs
// of separators, the prefix and bytes above 0x7F at and across that length.
TEST(NormalizePathTest, AroundTheStackLimit) {
  constexpr size_t kLimit = VFS::NormalizedPath::kInlineBytes;
  struct Edge {
    const char* what;
    std::string path;
    const char* prefix;
    PrefixMode mode;
    std::optional<std::string> want;
  };
  const std::string A(kLimit, 'A');
  const std::string a(kLimit, 'a');
  const std::string AA = A + A;
  const Edge edges[] = {
      {"one short of the limit", A.substr(1), nullptr, kWhole, a.substr(1)},
      {"at the limit", A, nullptr, kWhole, a},
      {"one past the limit", A + "B", nullptr, kWhole, a + "b"},
      {"run of 2 ending at the limit", A.substr(2) + "//", nullptr, kWhole, a.substr(2) + "\\"},
      {"run of 2 across the limit", A.substr(1) + "//x", nullptr, kWhole, a.substr(1) + "\\x"},
      {"run of 3 across the limit", A.substr(2) + "/\\/x", nullptr, kWhole, a.substr(2) + "\\\\x"},
      {"run of 4 starting at the limit", A + "////x", nullptr, kWhole, a + "\\\\x"},
      {"run of 5 across the limit", A.substr(3) + "\\\\\\\\\\x", nullptr, kWhole,
       a.substr(3) + "\\\\\\x"},
      {"non-ASCII across the limit", A.substr(1) + "\xC3\x84Z", nullptr, kWhole,
       a.substr(1) + "\xC3\x84z"},
      {"prefix across the limit", A.substr(3) + "/Data/x", "data\\", kRequire, "x"},
      {"prefix after the limit", A + "/data/x", "DATA\\", kRequire, "x"},
      {"prefix before the limit", "data/" + A, "data\\", kRequire, a},
      {"prefix ending the path", A + "/data/", "data\\", kRequire, ""},
      {"prefix absent, mode 0", A + "/x", "data\\", kWhole, a + "\\x"},
      {"prefix absent, mode 1", A + "/x", "data\\", kRequire, std::nullopt},
      {"prefix longer than the stack", A + A + "x", AA.c_str(), kRequire, "x"},
  };
  for (const Edge& e : edges) {
    EXPECT_EQ(NormalizePath(e.path.c_str(), e.prefix, e.mode), e.want) << e.what;
    VFS::NormalizedPath normalized;
    std::string_view rel;
    size_t length = 0;
    const bool got = normalized.Normalize(e.path.c_str(), e.prefix, e.mode, &rel, &length);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, e.want) << e.what;
    EXPECT_EQ(length, e.path.size()) << e.what;
  }
}

TEST(NormalizePathTest, LongPathsAreKeptWhole) {
  for (size_t length : {size_t{127}, size_t{254}, size_t{255}, size_t{256}, size_t{5000}}) {
    std::string path(length, 'X');
    path[length / 2] = '/';
    std::string want(length, 'x');
    want[length / 2] = '\\';
    EXPECT_EQ(NormalizePath(path.c_str(), nullptr, kWhole), want) << length;
  }
  // A long prefix far into a long path is still found.
  std::string path = std::string(3000, 'a') + "/Root/" + std::string(400, 'b');
  std::string prefix = std::string(300, 'A') + "\\ROOT\\";
  EXPECT_EQ(NormalizePath(path.c_str(), prefix.c_str(), kRequire), std::string(400, 'b'));
}

}  // namespace
}  // namespace vfs_test

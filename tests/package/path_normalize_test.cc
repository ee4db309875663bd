// path_normalize_test.cc - NormalizePath: case, separator runs, the prefix cut and the two modes.
#include "package/path_normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

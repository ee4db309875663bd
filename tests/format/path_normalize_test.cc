// path_normalize_test.cc - NormalizePath: case, separator runs, the prefix cut and the two modes.
#include "format/path_normalize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The lookups' normalization on the stack gives the same, from the path or from its bytes.
    VFS::NormalizedPath normalized;
    std::string_view rel;
    bool got = normalized.Normalize(c.path, c.prefix, c.mode, &rel);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, c.want) << c.what;
    if (c.path == nullptr) continue;
    got = normalized.Normalize(std::string_view(c.path), c.prefix, c.mode, &rel);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, c.want) << c.what;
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
    bool got = normalized.Normalize(e.path.c_str(), e.prefix, e.mode, &rel);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, e.want) << e.what;
    got = normalized.Normalize(std::string_view(e.path), e.prefix, e.mode, &rel);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(rel)) : std::nullopt, e.want) << e.what;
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

// The rule as written: lower-case A-Z, then at each position turn '/' into '\\' and delete a
// separator that follows a '\\' there, moving on by one whether or not a byte was deleted.
std::string Reference(const std::string& path) {
  std::string s = path;
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '/') s[i] = '\\';
    if (i + 1 < s.size() && s[i] == '\\' && (s[i + 1] == '/' || s[i + 1] == '\\'))
      s.erase(i + 1, 1);
  }
  return s;
}

// Runs of every length up to 6 at every position over the first blocks of 16 bytes, around the
// stack's limit, and mixed paths of bytes that matter (letters of both cases, both separators,
// bytes above 0x7F), against the rule as written.
TEST(NormalizePathTest, RunsAtEveryPositionFollowTheRule) {
  std::vector<std::string> paths;
  for (size_t base : {size_t{0}, size_t{240}}) {
    for (size_t at = base; at < base + 40; ++at) {
      for (size_t run = 1; run <= 6; ++run) {
        std::string path(base + 48, 'Q');
        for (size_t k = 0; k < run; ++k) path[at + k] = (k % 2 == 0) ? '/' : '\\';
        paths.push_back(path);
        paths.push_back(path.substr(0, at + run));  // the run ends the path
      }
    }
  }
  const char alphabet[] = {'a', 'Z', '/', '\\', '\xC3', '\x84', '.', 'm'};
  uint32_t state = 12345;
  for (int n = 0; n < 2000; ++n) {
    std::string path;
    state = state * 1103515245u + 12345u;
    const size_t length = (state >> 16) % 70;
    for (size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      path.push_back(alphabet[(state >> 16) % sizeof alphabet]);
    }
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    const std::string want = Reference(path);
    EXPECT_EQ(NormalizePath(path.c_str(), nullptr, kWhole), want) << path;
    VFS::NormalizedPath normalized;
    std::string_view rel;
    ASSERT_TRUE(normalized.Normalize(path.c_str(), nullptr, kWhole, &rel));
    EXPECT_EQ(rel, want) << path;
  }
}

}  // namespace
}  // namespace vfs_test

// wildcard_test.cc - the one shell wildcard matcher of every platform: a table of patterns, which
// on POSIX is also held against fnmatch(3) with FNM_CASEFOLD in the C locale.
#include "platform/wildcard.h"

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

#include <gtest/gtest.h>

#include <string>

namespace vfs_test {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

const Case kCases[] = {
    // '*' and '?' cross '/'; letters fold.
    {"*.txt", "docs/A.TXT", true},
    {"d?c", "d/c", true},
    {"*a*b", "xaxxb", true},
    {"*a*b", "xaxxbc", false},
    {"", "", true},
    {"*", "", true},
    {"?", "", false},
    // Sets, ranges and negation; ranges fold both ways.
    {"[abc]x", "Bx", true},
    {"[a-z]", "M", true},
    {"[A-Z]", "m", true},
    {"[!a-c]", "d", true},
    {"[^a-c]", "B", false},
    {"[z-a]", "m", false},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[a-]", "-", true},
    {"[\\]]", "]", true},
    {"[\\\\]", "\\", true},
    // POSIX classes, tested on the character as it is.
    {"*[[:digit:]].txt", "shot487.txt", true},
    {"*[[:digit:]].txt", "shot.txt", false},
    {"*[[:digit:]].TXT", "a/b/c9.txt", true},
    {"[[:alpha:]]", "q", true},
    {"[[:alpha:]]", "7", false},
    {"[[:alnum:]_]", "_", true},
    {"[[:upper:]]", "A", true},
    {"[[:upper:]]", "a", false},
    {"[[:lower:]]", "A", false},
    {"[[:xdigit:]]", "F", true},
    {"[[:xdigit:]]", "g", false},
    {"[[:space:]]", " ", true},
    {"[[:space:]]", "\t", true},
    {"[[:blank:]]", "\n", false},
    {"[[:punct:]]", "/", true},
    {"[[:punct:]]", "a", false},
    {"[[:graph:]]", " ", false},
    {"[[:print:]]", " ", true},
    {"[[:cntrl:]]", "\x7f", true},
    {"[[:alpha:]]", "\xc3", false},  // no byte past ASCII is in a class
    {"[![:digit:]]", "5", false},
    {"[![:digit:]]", "x", true},
    {"[[:alpha:][:digit:]]", "7", true},
    {"[[:digit:]-z]", "-", true},
    {"[x[:digit:]]", "[", false},
    {"[[:bogus:]]", "a", false},
    {"[[.a.]]", "a", true},
    {"[[=a=]]", "a", true},
    // A '[' without its ']' stands for itself; "[:digit:]" alone is an ordinary set.
    {"[", "[", true},
    {"a[", "a[", true},
    {"*[", "x[", true},
    {"[[:digit:]", "[", false},
    {"[[:digit:]", "[5", false},
    {"[:digit:]", "d", true},
};

TEST(WildcardTest, MatchesTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.pattern + "' against '" + c.name + "'");
    EXPECT_EQ(VFS::platform::WildcardMatch(c.pattern, c.name), c.matches);
#if !defined(_WIN32)
    EXPECT_EQ(fnmatch(c.pattern, c.name, FNM_CASEFOLD) == 0, c.matches) << "fnmatch differs";
#endif
  }
}

}  // namespace
}  // namespace vfs_test

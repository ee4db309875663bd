// wildcard.cc - case-insensitive shell wildcard matching with backtracking on the last '*'.
#include "platform/wildcard.h"

#include <cstddef>

namespace VFS::platform {

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches one character against the set that starts at pattern[at] == '['. Returns the index
// just past the set's ']' and sets *matched; npos when the set has no closing ']'.
size_t MatchSet(std::string_view pattern, size_t at, char c, bool* matched) {
  size_t i = at + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  const char folded = Fold(c);
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    ++i;
    char high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = pattern[i + 1];
      if (high == '\\' && i + 2 < pattern.size()) high = pattern[++i + 1];
      i += 2;
    }
    if ((folded >= Fold(low) && folded <= Fold(high)) || (c >= low && c <= high)) found = true;
  }
  if (i >= pattern.size()) return std::string_view::npos;
  *matched = found != negate;
  return i + 1;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;  // just past the last '*'
  size_t starN = 0;                       // where that '*' began matching
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        const size_t next = MatchSet(pattern, p, name[n], &matched);
        if (next != std::string_view::npos) {
          if (matched) {
            p = next;
            ++n;
            continue;
          }
        } else if (Fold(name[n]) == '[') {
          ++p;
          ++n;
          continue;
        }
      } else {
        char literal = pc;
        size_t width = 1;
        if (pc == '\\' && p + 1 < pattern.size()) {
          literal = pattern[p + 1];
          width = 2;
        }
        if (Fold(literal) == Fold(name[n])) {
          p += width;
          ++n;
          continue;
        }
      }
    }
    // A mismatch: let the last '*' take one more character, or fail.
    if (starP == std::string_view::npos) return false;
    p = starP;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace VFS::platform

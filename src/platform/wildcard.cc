// wildcard.cc - case-insensitive shell wildcard matching with backtracking on the last '*'.
#include "platform/wildcard.h"

#include <cstddef>

namespace VFS::platform {

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the ASCII character class `name` ("digit", "alpha", ...) holds `c`. Classes test the
// character as it is, not folded: "[[:upper:]]" takes 'A' and not 'a'. A name that is no class
// holds nothing.
bool InClass(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return upper || lower || digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "xdigit") return digit || (Fold(static_cast<char>(c)) >= 'a' && Fold(static_cast<char>(c)) <= 'f');
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "graph") return graph;
  if (name == "print") return graph || c == ' ';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  return false;
}

// One member of a set at pattern[*i]: a character ('\' takes the next as it is), a collating
// symbol "[.c.]" or an equivalence class "[=c=]" of one character (both stand for c), or a
// class "[:name:]". Sets *i past it. Returns false for a class, whose name goes to *className.
bool SetMember(std::string_view pattern, size_t* i, char* member, std::string_view* className) {
  const size_t at = *i;
  if (pattern[at] == '[' && at + 1 < pattern.size() &&
      (pattern[at + 1] == ':' || pattern[at + 1] == '.' || pattern[at + 1] == '=')) {
    const char kind = pattern[at + 1];
    const char close[] = {kind, ']', '\0'};
    const size_t end = pattern.find(close, at + 2);
    if (end != std::string_view::npos) {
      const std::string_view inner = pattern.substr(at + 2, end - at - 2);
      *i = end + 2;
      if (kind == ':') {
        *className = inner;
        return false;
      }
      if (inner.size() == 1) {
        *member = inner[0];
        return true;
      }
      *className = std::string_view();  // a longer collating element: nothing matches it
      return false;
    }
  }
  if (pattern[at] == '\\' && at + 1 < pattern.size()) {
    *member = pattern[at + 1];
    *i = at + 2;
    return true;
  }
  *member = pattern[at];
  *i = at + 1;
  return true;
}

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
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      *matched = found != negate;
      return i + 1;
    }
    first = false;
    char low = 0;
    std::string_view className;
    if (!SetMember(pattern, &i, &low, &className)) {
      if (InClass(className, static_cast<unsigned char>(c))) found = true;
      continue;
    }
    char high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      size_t next = i + 1;
      if (!SetMember(pattern, &next, &high, &className)) {
        // A range cannot end in a class: the set matches nothing through it.
        i = next;
        continue;
      }
      i = next;
    }
    if ((folded >= Fold(low) && folded <= Fold(high)) || (c >= low && c <= high)) found = true;
  }
  return std::string_view::npos;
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

// path_normalize.cc - path normalization (lower case, '\' separators, runs shrunk, prefix cut).
#include "package/path_normalize.h"

#include <cstring>

namespace VFS {

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of `prefix`, lower-cased (its separators kept), in `text`.
size_t FindLowered(std::string_view text, const char* prefix) {
  const size_t m = std::strlen(prefix);
  if (m == 0) return 0;
  if (m > text.size()) return std::string_view::npos;
  const char first = Lower(prefix[0]);
  for (size_t i = 0; i + m <= text.size(); ++i) {
    if (text[i] != first) continue;
    size_t j = 1;
    while (j < m && text[i + j] == Lower(prefix[j])) ++j;
    if (j == m) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool NormalizePathInto(const char* path, const char* prefix, PrefixMode mode, std::string* buffer,
                       std::string_view* result) {
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  buffer->resize(n);
  if (n == 0) {
    *result = std::string_view();
    return true;
  }
  // One pass: ASCII letters fold to lower case; at each position a '/' becomes '\', and a
  // separator followed by a separator swallows that one before the scan moves on, so a run of n
  // separators becomes (n + 1) / 2 backslashes.
  char* out = &(*buffer)[0];
  size_t length = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = path[i];
    if (IsSeparator(c)) {
      out[length++] = '\\';
      if (i + 1 < n && IsSeparator(path[i + 1])) ++i;
    } else {
      out[length++] = Lower(c);
    }
  }
  buffer->resize(length);
  const std::string_view text(*buffer);
  if (prefix != nullptr) {
    const size_t at = FindLowered(text, prefix);
    if (at != std::string_view::npos) {
      *result = text.substr(at + std::strlen(prefix));
      return true;
    }
  }
  if (mode == PrefixMode::kRequirePrefix) return false;
  *result = text;
  return true;
}

std::optional<std::string> NormalizePath(const char* path, const char* prefix, PrefixMode mode) {
  std::string buffer;
  std::string_view result;
  if (!NormalizePathInto(path, prefix, mode, &buffer, &result)) return std::nullopt;
  return std::string(result);
}

}  // namespace VFS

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
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// One pass over `path` from its start until its NUL or until `limit` of its bytes have been read:
// ASCII letters fold to lower case; at each position a '/' becomes '\', and a separator followed by
// a separator swallows that one before the scan moves on, so a run of n separators becomes
// (n + 1) / 2 backslashes. Writes at most `limit` bytes to `out` and returns how many; `*read`
// receives the bytes of `path` read, which is its length when `*ended`.
size_t NormalizeRun(const char* path, size_t limit, char* out, size_t* read, bool* ended) {
  size_t i = 0;
  size_t length = 0;
  for (;;) {
    if (i >= limit) {
      *ended = false;
      break;
    }
    const char c = path[i];
    if (c == '\0') {
      *ended = true;
      break;
    }
    if (IsSeparator(c)) {
      out[length++] = '\\';
      // path[i + 1] is readable: at worst it is the NUL.
      i += IsSeparator(path[i + 1]) ? 2 : 1;
    } else {
      out[length++] = Lower(c);
      ++i;
    }
  }
  *read = i;
  return length;
}

// The first occurrence of `prefix`, lower-cased (its separators kept), in `text`.
size_t FindLowered(std::string_view text, const char* prefix) {
  size_t m = 0;
  bool upper = false;
  for (; prefix[m] != '\0'; ++m) upper = upper || IsUpper(prefix[m]);
  if (!upper) return text.find(std::string_view(prefix, m));
  std::string lowered(prefix, m);
  LowerAscii(lowered);
  return text.find(lowered);
}

// The part of the normalized `text` that the prefix cut and the mode leave; false for none.
bool CutPrefix(std::string_view text, const char* prefix, PrefixMode mode,
               std::string_view* result) {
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

}  // namespace

bool NormalizePathInto(const char* path, const char* prefix, PrefixMode mode, std::string* buffer,
                       std::string_view* result) {
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  if (n == 0) {
    buffer->clear();
    *result = std::string_view();
    return true;
  }
  buffer->resize(n);
  size_t read = 0;
  bool ended = false;
  buffer->resize(NormalizeRun(path, n, &(*buffer)[0], &read, &ended));
  return CutPrefix(*buffer, prefix, mode, result);
}

bool NormalizedPath::Normalize(const char* path, const char* prefix, PrefixMode mode,
                               std::string_view* result, size_t* pathLength) {
  if (pathLength != nullptr) *pathLength = 0;
  if (path == nullptr) return false;
  size_t read = 0;
  bool ended = false;
  size_t length = NormalizeRun(path, kInlineBytes, inline_, &read, &ended);
  std::string_view text(inline_, length);
  if (!ended) {
    // Too long for the stack: normalized whole on the heap, from its start.
    const size_t n = read + std::strlen(path + read);
    heap_.resize(n);
    length = NormalizeRun(path, n, &heap_[0], &read, &ended);
    text = std::string_view(heap_.data(), length);
  }
  if (pathLength != nullptr) *pathLength = read;
  if (read == 0) {
    *result = std::string_view();
    return true;
  }
  return CutPrefix(text, prefix, mode, result);
}

std::optional<std::string> NormalizePath(const char* path, const char* prefix, PrefixMode mode) {
  std::string buffer;
  std::string_view result;
  if (!NormalizePathInto(path, prefix, mode, &buffer, &result)) return std::nullopt;
  return std::string(result);
}

}  // namespace VFS

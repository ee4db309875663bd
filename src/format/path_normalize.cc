// path_normalize.cc - path normalization (lower case, '\' separators, runs shrunk, prefix cut).
#include "format/path_normalize.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VFS_NORMALIZE_BLOCKS 1
#else
#define VFS_NORMALIZE_BLOCKS 0
#endif

namespace VFS {

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char Lower(char c) { return static_cast<char>(c + (IsUpper(c) ? 'a' - 'A' : 0)); }

// One byte of the pass below, without a branch on it: the byte is written where the next one
// goes, and a swallowed separator is written over by the byte after it.
void NormalizeByte(char c, char* out, size_t* length, bool* swallows) {
  const bool separator = IsSeparator(c);
  out[*length] = separator ? '\\' : Lower(c);
  *length += (separator && *swallows) ? 0 : 1;
  *swallows = separator && !*swallows;
}

// The `n` bytes of `path` normalized into `out`, which has room for n bytes; returns the
// normalized length. ASCII letters fold to lower case, '/' becomes '\', and a
// separator right after a separator that was kept is swallowed (the one after a swallowed one is
// kept again), so a run of n separators becomes (n + 1) / 2 backslashes.
size_t NormalizeBytes(const char* path, size_t n, char* out) {
  size_t i = 0;
  size_t length = 0;
  bool swallows = false;  // the last byte written is a separator that swallows a next one
#if VFS_NORMALIZE_BLOCKS
  constexpr size_t kBlock = 16;
  // 16 bytes at a time; a block holding two separators in a row (or starting with one that the
  // last block's separator swallows) goes byte by byte. The last bytes of a path of 16 bytes or
  // more are taken with the 16 bytes that end it, when nothing has been swallowed so far (the
  // bytes taken again then come out as they did); a shorter path goes byte by byte.
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));  // 'A'..'Z' to the lowest 26
  const __m128i lowest26 = _mm_set1_epi8(static_cast<char>(-0x80 + 26));
  const __m128i caseBit = _mm_set1_epi8('a' - 'A');
  // The separators of the 16 bytes at `from` and, in *result, the bytes as they come out when none
  // of them is swallowed.
  auto block = [&](const char* from, __m128i* result) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, backslash));
    const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, shift), lowest26);
    const __m128i lowered = _mm_add_epi8(v, _mm_and_si128(upper, caseBit));
    *result =
        _mm_or_si128(_mm_andnot_si128(separators, lowered), _mm_and_si128(separators, backslash));
    return static_cast<unsigned>(_mm_movemask_epi8(separators));
  };
  while (n - i >= kBlock) {
    __m128i result;
    const unsigned mask = block(path + i, &result);
    if ((mask & (mask >> 1)) != 0 || (swallows && (mask & 1u) != 0)) {
      for (size_t end = i + kBlock; i < end; ++i) NormalizeByte(path[i], out, &length, &swallows);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length), result);
    length += kBlock;
    i += kBlock;
    swallows = (mask >> (kBlock - 1)) != 0;
  }
  if (i < n && n >= kBlock && length == i) {
    // Every byte so far came out where it went in, and the pair across `i` lies in this block.
    __m128i result;
    const unsigned mask = block(path + n - kBlock, &result);
    if ((mask & (mask >> 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - kBlock), result);
      return n;
    }
  }
#endif
  for (; i < n; ++i) NormalizeByte(path[i], out, &length, &swallows);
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
  buffer->resize(NormalizeBytes(path, n, &(*buffer)[0]));
  return CutPrefix(*buffer, prefix, mode, result);
}

bool NormalizedPath::Normalize(const char* path, const char* prefix, PrefixMode mode,
                               std::string_view* result) {
  if (path == nullptr) return false;
  return Normalize(std::string_view(path), prefix, mode, result);
}

bool NormalizedPath::Normalize(std::string_view path, const char* prefix, PrefixMode mode,
                               std::string_view* result) {
  const size_t n = path.size();
  if (n == 0) {
    *result = std::string_view();
    return true;
  }
  char* out = inline_;
  if (n >= kInlineBytes) {
    heap_.resize(n);
    out = &heap_[0];
  }
  return CutPrefix(std::string_view(out, NormalizeBytes(path.data(), n, out)), prefix, mode,
                   result);
}

std::optional<std::string> NormalizePath(const char* path, const char* prefix, PrefixMode mode) {
  std::string buffer;
  std::string_view result;
  if (!NormalizePathInto(path, prefix, mode, &buffer, &result)) return std::nullopt;
  return std::string(result);
}

}  // namespace VFS

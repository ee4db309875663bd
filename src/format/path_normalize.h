// path_normalize.h - the one normalization that every path goes through before it is compared,
// hashed or stored.
#ifndef VFS_FORMAT_PATH_NORMALIZE_H_
#define VFS_FORMAT_PATH_NORMALIZE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace VFS {

enum class PrefixMode {
  kWholeIfAbsent = 0,  // a path without the prefix is taken whole
  kRequirePrefix = 1,  // a path without the prefix (or no prefix given) yields nothing
};

// Lower-cases ASCII letters, turns '/' into '\', shrinks every run of n separators to (n + 1) / 2
// backslashes and, when `prefix` (lower-cased, separators kept) occurs anywhere in the result,
// returns what follows its first occurrence. Paths of any length are handled whole.
// Returns nullopt for a null path, and in kRequirePrefix mode when the prefix is null or absent.
// An empty path yields "" in every mode.
std::optional<std::string> NormalizePath(const char* path, const char* prefix, PrefixMode mode);

// The same normalization without an allocation once `buffer` has grown large enough: the
// normalized path goes into `buffer`, and `*result` views the part of it that NormalizePath
// returns (valid until `buffer` changes). False where NormalizePath returns nullopt.
bool NormalizePathInto(const char* path, const char* prefix, PrefixMode mode, std::string* buffer,
                       std::string_view* result);

// The same normalization into storage of its own, made for lookups: a path of fewer than
// kInlineBytes bytes (every stored name among them) is normalized on the stack, a longer one on
// the heap.
class NormalizedPath {
 public:
  static constexpr size_t kInlineBytes = 256;

  // As NormalizePathInto; `*result` views this object's storage until the next call or its end.
  bool Normalize(const char* path, const char* prefix, PrefixMode mode, std::string_view* result);
  // The same for the bytes of a path whose length the caller knows (no NUL among them).
  bool Normalize(std::string_view path, const char* prefix, PrefixMode mode,
                 std::string_view* result);

 private:
  char inline_[kInlineBytes];
  std::string heap_;
};

// Lower-cases ASCII A-Z in place.
void LowerAscii(std::string& text);

}  // namespace VFS

#endif  // VFS_FORMAT_PATH_NORMALIZE_H_

// path_normalize.cc - path normalization (lower case, '\' separators, runs shrunk, prefix cut).
#include "package/path_normalize.h"

namespace VFS {

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The separator pass: at each position a '/' becomes '\', and a '\' followed by a separator
// swallows that one separator before the scan moves on. A run of n separators thus becomes
// (n + 1) / 2 backslashes.
std::string ShrinkSeparators(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (IsSeparator(c)) {
      out.push_back('\\');
      if (i + 1 < in.size() && IsSeparator(in[i + 1])) ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> NormalizePath(const char* path, const char* prefix, PrefixMode mode) {
  if (path == nullptr) return std::nullopt;
  if (*path == '\0') return std::string();
  std::string text(path);
  LowerAscii(text);
  text = ShrinkSeparators(text);
  if (prefix != nullptr) {
    std::string lowered(prefix);
    LowerAscii(lowered);
    size_t at = text.find(lowered);
    if (at != std::string::npos) return text.substr(at + lowered.size());
  }
  if (mode == PrefixMode::kRequirePrefix) return std::nullopt;
  return text;
}

}  // namespace VFS

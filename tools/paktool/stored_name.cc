// stored_name.cc - the stored-name rules.
#include "stored_name.h"

#include <algorithm>

#include "format/inspect.h"
#include "text_escape.h"

namespace paktool {

// Splits stored names at either separator and returns the first broken rule as a message, or
// nullopt when the name passes. NameParts keeps empty parts, so "a//b" gives "a", "" and "b",
// which is how UnsafeNameRule finds doubled and leading separators. AddNameRule runs that check
// first, then adds its own directory and length rules.
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t sep = name.find_first_of("\\/", start);
    parts.push_back(name.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) return parts;
    start = sep + 1;
  }
}

std::optional<std::string> UnsafeNameRule(const std::string& name) {
  if (name.empty()) return "the name is empty";
  // Tested before the split: "a/" would otherwise yield an empty last part and get the message
  // about two separators in a row.
  if (name.back() == '/' || name.back() == '\\') return "the name ends in a separator";
  for (const std::string& part : NameParts(name)) {
    if (part.empty())
      return "the name has an empty part (two separators in a row, or one in front)";
    if (part == "." || part == "..") return "the name has a '" + part + "' part";
    // A drive would take the name out of the output directory on hosts that have drives.
    if (part.size() == 2 && part[1] == ':') return "the name has a drive part ('" + part + "')";
  }
  return std::nullopt;
}

const char kNoDirectoryRule[] = "the name has no directory";

std::string TooLongRule() {
  return "the name is longer than " + std::to_string(VFS::kMaxNameLength) + " characters";
}

std::optional<std::string> AddNameRule(const std::string& name) {
  if (auto unsafe = UnsafeNameRule(name)) return unsafe;
  if (name.find_first_of("\\/") == std::string::npos) return std::string(kNoDirectoryRule);
  // size() counts bytes, so multi-byte UTF-8 characters use up the limit sooner; exactly
  // kMaxNameLength still passes.
  if (name.size() > VFS::kMaxNameLength) return TooLongRule();
  return std::nullopt;
}

std::string Shown(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string Printed(const std::string& name) { return Printable(Shown(name)); }

}  // namespace paktool

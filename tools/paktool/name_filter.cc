// name_filter.cc - glob matching on '/'-separated names.
#include "name_filter.h"

#include <algorithm>

#include "format/inspect.h"
#include "stored_name.h"

namespace paktool {

namespace {

// Decides whether a name is selected by glob patterns. Takes asks AnyPartMatches about each
// pattern, and that tries the whole name and then the pieces on both sides of every separator. For
// docs/sub/a.txt these are sub/a.txt and docs, then a.txt and docs/sub.
bool AnyPartMatches(const std::string& pattern, const std::string& name) {
  std::string p = Shown(pattern), n = Shown(name);
  if (GlobMatches(p, n)) return true;
  for (size_t sep = n.find('/'); sep != std::string::npos; sep = n.find('/', sep + 1)) {
    if (GlobMatches(p, n.substr(sep + 1)) || GlobMatches(p, n.substr(0, sep))) return true;
  }
  return false;
}

}  // namespace

bool IsPattern(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

bool GlobMatches(const std::string& pattern, const std::string& name) {
  return VFS::WildcardMatches(Shown(pattern), Shown(name));
}

bool NameFilter::Takes(const std::string& name) const {
  bool included = include_.empty() ||
                  std::any_of(include_.begin(), include_.end(),
                              [&](const std::string& p) { return AnyPartMatches(p, name); });
  // An exclude pattern wins over an include pattern that matches the same name.
  return included && std::none_of(exclude_.begin(), exclude_.end(),
                                  [&](const std::string& p) { return AnyPartMatches(p, name); });
}

}  // namespace paktool

// name_filter.h - --include and --exclude: which names a command works on.
#ifndef VFS_TOOLS_PAKTOOL_NAME_FILTER_H_
#define VFS_TOOLS_PAKTOOL_NAME_FILTER_H_

#include <string>
#include <vector>

namespace paktool {

// Whether `text` contains a glob character (* ? [), i.e. names a set rather than one name.
bool IsPattern(const std::string& text);

// Whether the glob `pattern` matches `name` as a whole ('*' crosses separators, as in tar; letter
// case is ignored, as the package does). Both may use '/' or '\'.
bool GlobMatches(const std::string& pattern, const std::string& name);

class NameFilter {
 public:
  NameFilter(std::vector<std::string> include, std::vector<std::string> exclude)
      : include_(std::move(include)), exclude_(std::move(exclude)) {}

  // A name is taken when some --include pattern matches it (or none was given) and no --exclude
  // pattern does. A pattern matches the whole name, a trailing part of it ("*.txt" matches
  // "docs/a.txt") or a leading directory of it ("docs" matches "docs/a.txt").
  bool Takes(const std::string& name) const;

 private:
  std::vector<std::string> include_, exclude_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_NAME_FILTER_H_

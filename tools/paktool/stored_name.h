// stored_name.h - the rules a stored name must meet: one set for what add stores, what check
// reports and what extract writes.
#ifndef VFS_TOOLS_PAKTOOL_STORED_NAME_H_
#define VFS_TOOLS_PAKTOOL_STORED_NAME_H_

#include <optional>
#include <string>
#include <vector>

namespace paktool {

// Why `name` ('/' or '\' separators) could not be written below an output directory: a part
// that is empty (also the one after a trailing separator), "." or "..", or a drive ("c:").
// nullopt when every part is an ordinary name.
std::optional<std::string> UnsafeNameRule(const std::string& name);

// The parts of `name`, split at '/' and '\'. REQUIRES: !UnsafeNameRule(name).
std::vector<std::string> NameParts(const std::string& name);

// Why add refuses to store `name` (relative to the root prefix, '/' or '\' separators): an unsafe
// part, no directory (kNoDirectoryRule), or more than 127 characters (TooLongRule()). nullopt when
// the package can take it.
std::optional<std::string> AddNameRule(const std::string& name);
extern const char kNoDirectoryRule[];
std::string TooLongRule();

// `name` as the tool shows it: '\' turned into '/'.
std::string Shown(const std::string& name);

// `name` as a line of plain output or a message shows it: Shown, then Printable (a newline,
// another control character or a byte that is no UTF-8 escaped).
std::string Printed(const std::string& name);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_STORED_NAME_H_

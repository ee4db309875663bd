// json.h - the little JSON that --json output needs.
#ifndef VFS_TOOLS_PAKTOOL_JSON_H_
#define VFS_TOOLS_PAKTOOL_JSON_H_

#include <string>

namespace paktool {

// `text` as a JSON string literal, quotes included. Bytes from 0x80 up pass as they are (stored
// names are UTF-8 by convention); control characters are escaped.
std::string JsonString(const std::string& text);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_JSON_H_

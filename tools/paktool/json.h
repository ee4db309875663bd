// json.h - the little JSON that --json output needs.
#ifndef VFS_TOOLS_PAKTOOL_JSON_H_
#define VFS_TOOLS_PAKTOOL_JSON_H_

#include <string>

namespace paktool {

// `text` as a JSON string literal, quotes included, always valid JSON in UTF-8: well-formed UTF-8
// passes as it is, control characters are escaped, and each byte that is no UTF-8 becomes the
// escape of the lone surrogate U+DC80 + (byte - 0x80) ("\udcff" for 0xFF), which a reader can
// turn back into the byte (Python: json.loads, then .encode("utf-8", "surrogateescape")).
std::string JsonString(const std::string& text);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_JSON_H_

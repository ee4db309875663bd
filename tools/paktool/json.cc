// json.cc - JSON string escaping.
#include "json.h"

#include <cstdio>

#include "text_escape.h"

namespace paktool {

std::string JsonString(const std::string& text) {
  return "\"" +
         EscapeBytes(text,
                     [](unsigned char c, bool isAscii, std::string* out) {
                       char buf[8];
                       if (!isAscii) {
                         // A byte that is no UTF-8 becomes the lone low surrogate U+DC80 + (byte -
                         // 0x80), as Python's "surrogateescape" reads such bytes: the text stays
                         // valid JSON and the byte can be recovered.
                         std::snprintf(buf, sizeof buf, "\\u%04x", 0xDC00 + c);
                         *out += buf;
                       } else if (c == '"' || c == '\\') {
                         *out += '\\';
                         *out += static_cast<char>(c);
                       } else if (c == '\n') {
                         *out += "\\n";
                       } else if (c == '\t') {
                         *out += "\\t";
                       } else if (c == '\r') {
                         *out += "\\r";
                       } else if (c < 0x20) {
                         std::snprintf(buf, sizeof buf, "\\u%04x", c);
                         *out += buf;
                       } else {
                         *out += static_cast<char>(c);
                       }
                     }) +
         "\"";
}

}  // namespace paktool

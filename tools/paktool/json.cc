// json.cc - JSON string escaping.
#include "json.h"

#include <cstdio>

#include "text_escape.h"

namespace paktool {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, at, &cp);
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (length > 1) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    ++at;
    char buf[8];
    if (length == 0) {
      // A byte that is no UTF-8 becomes the lone low surrogate U+DC80 + (byte - 0x80), as
      // Python's "surrogateescape" reads such bytes: the text stays valid JSON and the byte can
      // be recovered.
      std::snprintf(buf, sizeof buf, "\\u%04x", 0xDC00 + c);
      out += buf;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace paktool

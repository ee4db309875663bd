// json.cc - JSON string escaping.
#include "json.h"

#include <cstdio>

namespace paktool {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // unsigned char matters: where char is signed, bytes from 0x80 up would be negative and fall
  // under the 0x20 test.
  for (unsigned char c : text) {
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
          char buf[8];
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

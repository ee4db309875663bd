// text_escape.cc - UTF-8 decoding and the escapes of plain output.
#include "text_escape.h"

#include <cstdio>
#include <cstring>

namespace paktool {

// Decodes one UTF-8 sequence at a time and builds printable text from it. Printable supplies the
// callback that EscapeBytes runs on ASCII and on malformed bytes, while longer valid sequences
// bypass it.
size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length;
  uint32_t cp, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // The lead byte alone cannot rule out every bad form: E0 80 80 decodes to 0, below the least
  // value 0x800 for three bytes, so it is rejected as overlong.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return length;
}

std::string Printable(const std::string& text) {
  // The characters with a C escape of their own, and the letter of each.
  static const char kNamed[] = "\\\n\t\r\a\b\f\v", kLetters[] = "\\ntrabfv";
  return EscapeBytes(text, [](unsigned char c, bool isAscii, std::string* out) {
    // strchr also matches the terminator, so without the zero test NUL would index kLetters at its
    // own terminator; it goes to the octal branch as \000.
    const char* named = isAscii && c != 0 ? std::strchr(kNamed, c) : nullptr;
    if (named != nullptr) {
      *out += '\\';
      *out += kLetters[named - kNamed];
    } else if (isAscii && c >= 0x20 && c != 0x7F) {
      *out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      *out += buf;
    }
  });
}

}  // namespace paktool

// text_escape.h - names made safe to print: stored names are bytes, and a name may hold a newline,
// a control character or bytes that are no UTF-8.
#ifndef VFS_TOOLS_PAKTOOL_TEXT_ESCAPE_H_
#define VFS_TOOLS_PAKTOOL_TEXT_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace paktool {

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 for ASCII), with its
// code point in `*codePoint`; 0 when the bytes there are no UTF-8 (a stray continuation byte, a
// cut or overlong sequence, a surrogate, a code point past U+10FFFF).
size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* codePoint);

// `text` with each well-formed UTF-8 sequence of more than one byte kept as it is and every
// other byte passed to escape(byte, isAscii, &out), which appends its form (`isAscii` is false
// for a byte that is no UTF-8).
template <typename Escape>
std::string EscapeBytes(const std::string& text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = Utf8SequenceAt(text, at, &codePoint);
    if (length > 1) {
      out.append(text, at, length);
      at += length;
    } else {
      escape(static_cast<unsigned char>(text[at++]), length == 1, &out);
    }
  }
  return out;
}

// `text` for a line of plain output, as ls -b and tar show names: a control character becomes
// its C escape (\n, \t, ...) or \ooo, a byte that is no UTF-8 becomes \ooo (octal) and '\'
// becomes \\, so that every name is one line and reads back unambiguously.
std::string Printable(const std::string& text);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_TEXT_ESCAPE_H_

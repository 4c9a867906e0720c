// Code-point arithmetic on UTF-8 text, for text boxes whose limits and caret
// count characters, not bytes.
#pragma once

#include <cstddef>
#include <string>

namespace tavrolin::forms::utf8 {

// Bytes that start a code point (every byte but 10xxxxxx); malformed text is
// counted byte by byte rather than rejected.
inline bool StartsCodePoint(unsigned char byte) { return (byte & 0xC0) != 0x80; }

inline int CodePoints(const std::string& text) {
  int count = 0;
  for (unsigned char byte : text) count += StartsCodePoint(byte) ? 1 : 0;
  return count;
}

// Byte offset of code point `position` (the end of the text when beyond it).
inline std::size_t Offset(const std::string& text, int position) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (StartsCodePoint(static_cast<unsigned char>(text[i]))) {
      if (seen == position) return i;
      ++seen;
    }
  }
  return text.size();
}

inline std::string Encode(char32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

}  // namespace tavrolin::forms::utf8

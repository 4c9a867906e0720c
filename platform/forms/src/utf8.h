// Code-point arithmetic on UTF-8 text, for text boxes whose limits and caret
// count characters, not bytes.
#pragma once

#include <cstddef>
#include <string>

#include "encoding/utf8.h"

namespace tavrolin::forms::utf8 {

inline int CodePoints(const std::string& text) {
  return static_cast<int>(encoding::CountCodePoints(text));
}

// Byte offset of code point `position` (the end of the text when beyond it).
inline std::size_t Offset(const std::string& text, int position) {
  if (position <= 0) return 0;
  return encoding::CutToCodePoints(text, static_cast<std::size_t>(position)).size();
}

inline std::string Encode(char32_t codePoint) {
  std::string out;
  encoding::AppendUtf8(out, codePoint);
  return out;
}

}  // namespace tavrolin::forms::utf8

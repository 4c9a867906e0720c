#include "wide_text.h"

#include <algorithm>

#include "encoding/utf8.h"

namespace tavrolin::win32 {

// Invalid UTF-8 becomes U+FFFD rather than failing: texts here are shown, not opened.
std::wstring Widen(std::string_view text) { return encoding::Utf8ToWide(text); }

std::string Narrow(std::wstring_view text) { return encoding::WideToUtf8(text); }

int CodePointsIn(std::wstring_view text, int units) {
  return static_cast<int>(
      encoding::Utf16CodePoints(text, static_cast<std::size_t>(std::max(units, 0))));
}

int UnitsFor(std::wstring_view text, int codePoints) {
  return static_cast<int>(
      encoding::Utf16Units(text, static_cast<std::size_t>(std::max(codePoints, 0))));
}

}  // namespace tavrolin::win32

#include "wide_text.h"

#include "encoding/utf8.h"

namespace tavrolin::win32 {

// Invalid UTF-8 becomes U+FFFD rather than failing: texts here are shown, not opened.
std::wstring Widen(std::string_view text) { return encoding::Utf8ToWide(text); }

std::string Narrow(std::wstring_view text) { return encoding::WideToUtf8(text); }

namespace {
bool IsTrailSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

int CodePointsIn(std::wstring_view text, int units) {
  int points = 0;
  for (int i = 0; i < units && i < static_cast<int>(text.size()); ++i) {
    if (!IsTrailSurrogate(text[static_cast<std::size_t>(i)])) {
      ++points;
    }
  }
  return points;
}

int UnitsFor(std::wstring_view text, int codePoints) {
  int units = 0;
  int points = 0;
  while (units < static_cast<int>(text.size())) {
    if (!IsTrailSurrogate(text[static_cast<std::size_t>(units)])) {
      if (points == codePoints) {
        break;
      }
      ++points;
    }
    ++units;
  }
  return units;
}

}  // namespace tavrolin::win32

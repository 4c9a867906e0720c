#include "wide_text.h"

#include <windows.h>

namespace tavrolin::win32 {

std::wstring Widen(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // Invalid UTF-8 becomes U+FFFD rather than failing: texts here are shown, not opened.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                      length, nullptr, nullptr);
  return narrow;
}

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

/*
 * ASCII-only text helpers for trimming spaces, lowering letters and comparing without case; the
 * last two share one letter rule, so they agree, and bytes outside A to Z, such as those of UTF-8
 * sequences, pass unchanged.
 */
#include "runs/text.h"

#include <algorithm>

namespace tavrolin::runs {

std::string TrimSpaces(std::string_view text) {
  // Tabs and line ends are kept; text of nothing but spaces gives an empty string.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace tavrolin::runs

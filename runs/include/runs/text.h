// Small text rules shared by the settings reader, the drive lookup and the
// input boxes.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin::runs {

// Leading and trailing spaces removed; other blanks stay.
std::string TrimSpaces(std::string_view text);

// The text with its ASCII letters in lower case, other bytes as they are.
std::string AsciiLower(std::string_view text);

// Equal when only the case of ASCII letters differs.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace tavrolin::runs

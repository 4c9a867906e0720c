// UTF-8 inside the program, UTF-16 at every Win32 call.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
// Characters (code points) of the first `units` UTF-16 units of text, and back,
// by the encoding library's rule.
int CodePointsIn(std::wstring_view text, int units);
int UnitsFor(std::wstring_view text, int codePoints);

}  // namespace tavrolin::win32

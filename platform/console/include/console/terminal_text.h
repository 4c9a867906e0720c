// Text that came from a file or the file system, made fit for a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tavrolin::console {

// The text as it is when it holds nothing a terminal would act on. Otherwise
// it is quoted as GNU ls quotes such file names ('a'$'\033''b'): control
// characters (C0, DEL, C1), bidirectional controls (U+202A to U+202E,
// U+2066 to U+2069) and bytes that are not UTF-8 are shown as escapes, so that
// a name can neither drive the terminal nor pretend to be another one.
std::string QuotedForTerminal(std::string_view text);

// QuotedForTerminal when stream is a terminal; the text unchanged otherwise,
// so that what scripts read stays byte for byte.
std::string ForStream(std::FILE* stream, std::string_view text);

}  // namespace tavrolin::console

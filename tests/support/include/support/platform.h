// For the few tests that check a POSIX rule rather than ours (the '/'
// separator, symbolic links, names that differ only in case), which cannot
// hold on Windows: each skips there, saying why.
#pragma once

namespace tavrolin::testing {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

}  // namespace tavrolin::testing

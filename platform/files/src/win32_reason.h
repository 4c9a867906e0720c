// The system's words for a Windows error code, shared by the Win32 files.
#pragma once

#include <windows.h>

#include <string>

namespace tavrolin::files {

// In English where the system has them, as the POSIX side speaks them.
std::string SystemReason(DWORD code);

}  // namespace tavrolin::files

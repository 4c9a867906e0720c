// Tavrolin.exe: the program's windows on Windows.
#include <exception>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "ui/program.h"
#include "win32/win32_backend.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    tavrolin::win32::Win32Options options;
    options.instance = instance;
    const auto backend = tavrolin::win32::CreateWin32Backend(options);
    tavrolin::forms::Application app(*backend);
    tavrolin::ui::RunProgram(app, tavrolin::files::NativeFileSystem());
    return 0;
  } catch (const std::exception& error) {
    // Nothing below caught it: say what it was rather than vanish.
    const std::string text = error.what();
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    MessageBoxW(nullptr, wide.c_str(), L"Tavrolin", MB_ICONHAND | MB_OK);
    return 1;
  }
}

// Tavrolin.exe: the program's windows on Windows.
#include <exception>
#include <string>

#include "encoding/utf8.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "language/language.h"
#include "ui/program.h"
#include "win32/win32_backend.h"

#include <windows.h>

// Chooses the user's language, then builds the backend and the application on it and runs the
// program until it returns; an exception derived from std::exception ends in a message box and
// exit code 1.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    tavrolin::language::Choose(tavrolin::language::OfUser());
    tavrolin::win32::Win32Options options;
    options.instance = instance;
    // Declared before app, so it is destroyed after it, also when an exception unwinds.
    const auto backend = tavrolin::win32::CreateWin32Backend(options);
    tavrolin::forms::Application app(*backend);
    tavrolin::ui::RunProgram(app, tavrolin::files::NativeFileSystem());
    return 0;
  } catch (const std::exception& error) {
    // Nothing below caught it: say what it was rather than vanish.
    const std::wstring wide = tavrolin::encoding::Utf8ToWide(error.what());
    // No owner window: app and backend are already destroyed when this handler runs.
    MessageBoxW(nullptr, wide.c_str(), L"Tavrolin", MB_ICONHAND | MB_OK);
    return 1;
  }
}

// The program's own settings: a small INI file, %APPDATA%\Tavrolin\Tavrolin.ini,
// written only once the user changes something that is kept.
#include "backend.h"

#include <shlobj.h>

#include "wide_text.h"

namespace tavrolin::win32 {

namespace {

std::wstring RoamingFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) return buffer;
  PWSTR known = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known))) folder = known;
  CoTaskMemFree(known);
  return folder;
}

std::wstring SettingsFolder() {
  const std::wstring roaming = RoamingFolder();
  return roaming.empty() ? std::wstring() : roaming + L"\\Tavrolin";
}

std::wstring SettingsFile() {
  const std::wstring folder = SettingsFolder();
  return folder.empty() ? std::wstring() : folder + L"\\Tavrolin.ini";
}

// No INI value can hold a line break, so this marks a key that is not there.
constexpr const wchar_t* kAbsent = L"\n";

}  // namespace

std::optional<std::string> Win32Backend::GetSetting(const std::string& section,
                                                    const std::string& key) const {
  const std::wstring file = SettingsFile();
  if (file.empty()) return std::nullopt;
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), kAbsent, buffer,
                           static_cast<DWORD>(std::size(buffer)), file.c_str());
  if (std::wstring_view(buffer) == kAbsent) return std::nullopt;
  return Narrow(buffer);
}

void Win32Backend::SaveSetting(const std::string& section, const std::string& key,
                               const std::string& value) {
  const std::wstring file = SettingsFile();
  if (file.empty()) return;
  CreateDirectoryW(SettingsFolder().c_str(), nullptr);  // there already is no failure
  // Started as UTF-16 with its byte-order mark, the file keeps any text as it is.
  const HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created != INVALID_HANDLE_VALUE) {
    const unsigned char mark[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(created, mark, sizeof mark, &written, nullptr);
    CloseHandle(created);
  }
  WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                             file.c_str());
}

}  // namespace tavrolin::win32

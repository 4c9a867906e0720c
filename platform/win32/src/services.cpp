// What the program asks of the system beside its windows: message boxes, the
// file and folder dialogs, the shell, the command line and folders, the
// screen, and whether another copy runs (the mutex made at construction).
#include "backend.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "wide_text.h"

namespace tavrolin::win32 {

// The answer has only two outcomes: anything but IDOK, including the 0 that MessageBoxW returns
// when it fails, comes back as Cancel.
forms::MsgBoxResult Win32Backend::MessageBox(const forms::MessageBoxRequest& request) {
  UINT type = request.buttons == forms::MsgBoxButtons::OkCancel ? MB_OKCANCEL : MB_OK;
  switch (request.icon) {
    case forms::MsgBoxIcon::None:
      break;
    case forms::MsgBoxIcon::Critical:
      type |= MB_ICONHAND;
      break;
    case forms::MsgBoxIcon::Question:
      type |= MB_ICONQUESTION;
      break;
    case forms::MsgBoxIcon::Exclamation:
      type |= MB_ICONEXCLAMATION;
      break;
    case forms::MsgBoxIcon::Information:
      type |= MB_ICONASTERISK;
      break;
  }
  CatchUp();
  // The box needs an owner so that the form under it is disabled while it is open. GetActiveWindow
  // sees only this thread's windows, and one that is not ours is passed over for a form that can
  // still take input.
  HWND owner = GetActiveWindow();
  if (owner == nullptr || !IsOurs(owner)) owner = FrontmostEnabledForm();
  // With no owner nothing would be disabled, so MB_TASKMODAL blocks the thread's top-level windows
  // instead.
  if (owner == nullptr) type |= MB_TASKMODAL;
  const int answer = MessageBoxW(owner, Widen(request.text).c_str(), Widen(request.title).c_str(),
                                 type | MB_SETFOREGROUND);
  return answer == IDOK ? forms::MsgBoxResult::Ok : forms::MsgBoxResult::Cancel;
}

// The frame's size in twips, 1440 to the inch: measured from the window where the form has one,
// otherwise worked out from the style it would be created with.
forms::FrameSize Win32Backend::NonClientSize(const forms::Form& form) const {
  const FormWindow* fw = Find(form);
  RECT outer{};
  RECT inner{};
  UINT dpi = systemDpi_;
  if (fw != nullptr) {
    GetWindowRect(fw->hwnd, &outer);
    GetClientRect(fw->hwnd, &inner);
    dpi = fw->dpi;
  } else {
    const bool hasMenu = !form.Design().menus.empty();
    // Both rectangles start empty, so outer grows into the frame alone while inner stays zero. An
    // outer of -8, -31, 8, 8 gives 16 by 39 pixels, and 16 pixels at 96 dpi make 240 twips.
    AdjustWindowRectEx(&outer, FormStyle(form.Design()), hasMenu, kFormExStyle);
  }
  const int width = (outer.right - outer.left) - (inner.right - inner.left);
  const int height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  return {MulDiv(width, 1440, static_cast<int>(dpi)), MulDiv(height, 1440, static_cast<int>(dpi))};
}

forms::Twips Win32Backend::ScreenWidth() const {
  return GetSystemMetrics(SM_CXSCREEN) * TwipsPerPixelX();
}
forms::Twips Win32Backend::ScreenHeight() const {
  return GetSystemMetrics(SM_CYSCREEN) * TwipsPerPixelY();
}
// Whole twips only, the remainder dropped: 15 at 96 dpi, 12 at 120, but 8 at 168, where the
// quotient is 8.57. The screen sizes are multiples of this rounded value.
int Win32Backend::TwipsPerPixelX() const { return 1440 / static_cast<int>(systemDpi_); }
int Win32Backend::TwipsPerPixelY() const { return 1440 / static_cast<int>(systemDpi_); }

std::string Win32Backend::CommandLine() const {
  // What follows the program's name as it was typed: quoted or up to the first blank.
  const wchar_t* cursor = GetCommandLineW();
  if (*cursor == L'"') {
    ++cursor;
    while (*cursor != L'\0' && *cursor != L'"') ++cursor;
    // The closing quote may be missing; the cursor then already stands on the final NUL and must
    // not move past it.
    if (*cursor == L'"') ++cursor;
  } else {
    while (*cursor != L'\0' && *cursor != L' ' && *cursor != L'\t') ++cursor;
  }
  while (*cursor == L' ' || *cursor == L'\t') ++cursor;
  return Narrow(cursor);
}

std::string Win32Backend::AppPath() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer's size means the path was cut off, so the buffer doubles (260,
    // 520, ...) and the call is repeated. A failure returns 0, which ends the loop with an empty
    // path.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  // The separator goes with the file name, so the result has no trailing backslash.
  path.resize(slash == std::wstring::npos ? 0 : slash);
  return Narrow(path);
}

std::string Win32Backend::CurrentDirectory() const {
  // The sizing call counts the final NUL, the second does not: for C:\Work they return 8 and 7. A
  // second result that is not smaller means failure or a directory that has grown since, and gives
  // an empty string.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  const DWORD copied = GetCurrentDirectoryW(length, path.data());
  path.resize(copied < length ? copied : 0);
  return Narrow(path);
}

std::optional<std::string> Win32Backend::GetOpenFileName(const forms::OpenFileRecord& record) {
  // The filter list ends in two NULs: the record's own last NUL and the string's end.
  const std::wstring filter = Widen(record.filter);
  const std::wstring initialDir = Widen(record.initialDir);
  const std::wstring title = Widen(record.title);
  // At least one character, so that there is always room for the NUL. Starting out as NULs, the
  // buffer proposes no file name to the dialog.
  std::wstring file(static_cast<std::size_t>(std::max(record.maxFile, 1)), L'\0');
  std::wstring fileTitle(static_cast<std::size_t>(std::max(record.maxFileTitle, 1)), L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = HandleOf(record.owner);
  dialog.hInstance = options_.instance;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = static_cast<DWORD>(record.filterIndex);
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrFileTitle = fileTitle.data();
  dialog.nMaxFileTitle = static_cast<DWORD>(fileTitle.size());
  dialog.lpstrInitialDir = initialDir.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = record.flags;
  // Cancelling and a failure of the dialog, such as a path too long for the buffer, both come back
  // as no value.
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  // Going through c_str() stops at the first NUL, leaving the buffer's unused rest out of the
  // result.
  return Narrow(std::wstring_view(file.c_str()));
}

std::optional<std::string> Win32Backend::BrowseForFolder(const forms::BrowseFolderRecord& record) {
  const std::wstring title = Widen(record.title);
  std::wstring displayName(MAX_PATH, L'\0');
  BROWSEINFOW browse{};
  browse.hwndOwner = HandleOf(record.owner);
  browse.pszDisplayName = displayName.data();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = record.flags;
  const PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&browse);
  if (items == nullptr) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  SHGetPathFromIDListW(items, path.data());
  // The shell allocates the item list and the caller must free it, once the path has been read
  // from it.
  CoTaskMemFree(items);
  return Narrow(path);
}

std::string Win32Backend::UserFolder(forms::UserFolderKind kind) const {
  PWSTR path = nullptr;
  const KNOWNFOLDERID& id =
      kind == forms::UserFolderKind::Music ? FOLDERID_Music : FOLDERID_Profile;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
    folder = Narrow(path);
  }
  // Freed on success and failure alike, as SHGetKnownFolderPath requires; a null pointer is
  // allowed here.
  CoTaskMemFree(path);
  return folder;
}

int Win32Backend::ShellExecute(const forms::ShellExecuteRequest& request) {
  const std::wstring verb = Widen(request.verb);
  const std::wstring file = Widen(request.file);
  const std::wstring directory = Widen(request.directory);
  const HINSTANCE result = ShellExecuteW(GetDesktopWindow(), verb.c_str(), file.c_str(), nullptr,
                                         directory.c_str(), request.show);
  // The HINSTANCE is no real handle but a number: above 32 the call succeeded, otherwise it is an
  // error code. It is passed on unchanged for the caller to judge.
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace tavrolin::win32

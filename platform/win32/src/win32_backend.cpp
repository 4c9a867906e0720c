// The forms model on Win32: one top-level window per loaded form, one child
// window per control, frames as container windows. The model stays the
// authority on values, focus and selection; native notifications are turned
// into the model's user actions, and the model's changes come back here.
// <windows.h> first: the other system headers build on its types.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
// These name the model's methods too.
#undef MessageBox
#undef GetOpenFileName
#undef ShellExecute

#include "win32/win32_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "wide_text.h"

namespace tavrolin::win32 {
namespace {

using forms::Control;
using forms::ControlKind;
using forms::Form;
using forms::Property;

// Keeps one native window tree per loaded form in step with the forms model. The model's calls
// come in through the Backend overrides: FormLoaded builds the windows, Changed routes a property
// to FormChanged or ControlChanged, and DestroyFormWindow takes the windows down. Native messages
// go the other way: FormProc, FrameProc and ControlProc reach the backend through theBackend and
// run their handlers inside Guarded. An exception caught there waits in pending_ until a loop
// rethrows it outside the system's frames. New label captions wait in staleCaptions_ until
// FlushCaptions shows them.
constexpr wchar_t kFrameClass[] = L"TavrolinFrame";
// Together with ControlProc this number identifies the subclass, so installing and removing it
// must use the same pair.
constexpr UINT_PTR kSubclassId = 1;

// Binds one model control to its native window. Its address is the subclass's reference data and
// is also held in the form's maps, so an entry must stay where it is in memory for as long as the
// window lives.
struct ControlWindow {
  Control* control = nullptr;
  HWND hwnd = nullptr;
  HIMAGELIST images = nullptr;  // the graphical button's picture
};

// The native side of one loaded form. The window keeps this object's address in GWLP_USERDATA, so
// it must not move. The controls vector owns its entries, and byControl and byHandle only point to
// them; the menus map points to menus of the model.
struct FormWindow {
  Form* form = nullptr;
  HWND hwnd = nullptr;
  HWND tooltip = nullptr;
  HMENU menuBar = nullptr;
  // The DPI of this window, which can differ from systemDpi_ on another monitor. Sizes inside the
  // form use this value, while the form's position on the screen uses systemDpi_.
  UINT dpi = 96;
  std::vector<std::unique_ptr<ControlWindow>> controls;
  std::map<const Control*, ControlWindow*> byControl;
  std::map<HWND, ControlWindow*> byHandle;
  std::map<UINT, forms::Menu*> menus;
  // Fonts already made for this form. They are kept per form because their pixel heights depend on
  // dpi, and Relayout empties the list when that changes.
  std::vector<std::pair<forms::Font, HFONT>> fonts;
  HBITMAP image = nullptr;  // the persistent drawing, as a memory bitmap
  int imageWidth = 0;
  int imageHeight = 0;
  // Points into the memory of the bitmap in image, which frees it. It may be used only while image
  // is not null.
  std::uint32_t* imageBits = nullptr;
};

class Win32Backend;
// Set by the constructor and cleared at the end of the destructor, so this code relies on one
// backend at a time.
Win32Backend* theBackend = nullptr;  // window procedures have no other way in

// CreateWindowExW and AdjustWindowRectEx must be given the same style, or the client area comes
// out at the wrong size; hence this one place to compute it. The minimize and maximize boxes count
// only with a control box, since the caption shows them only together with WS_SYSMENU.
DWORD FormStyle(const forms::FormDesign& design) {
  DWORD style = WS_CLIPSIBLINGS;
  switch (design.border) {
    case forms::BorderStyle::None:
      style |= WS_POPUP;
      break;
    case forms::BorderStyle::FixedSingle:
      style |= WS_OVERLAPPED | WS_CAPTION;
      break;
    case forms::BorderStyle::Sizable:
      style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
      break;
  }
  if (design.controlBox) {
    style |= WS_SYSMENU;
    if (design.minButton) style |= WS_MINIMIZEBOX;
    if (design.maxButton) style |= WS_MAXIMIZEBOX;
  }
  return style;
}

constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

COLORREF ToColorRef(forms::Rgb color) { return RGB(color.r, color.g, color.b); }

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One unit more than the length, because GetWindowTextW also writes a NUL. The reported length
  // can be larger than the real text, so the string is cut to what was copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

UINT SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The fallback also keeps zero away from the divisions by systemDpi_.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// GetDpiForWindow exists from Windows 10 1607 on; older systems scale by the system DPI.
UINT WindowDpi(HWND hwnd, UINT fallback) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // GetDpiForWindow returns 0 for an invalid window, which ends in the fallback just as a missing
  // function does.
  if (getDpiForWindow != nullptr && hwnd != nullptr) {
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi != 0) return dpi;
  }
  return fallback;
}

// Create, use and destroy this on one thread: the windows, their message queue and the COM
// apartment belong to the thread that made them.
class Win32Backend final : public forms::Backend {
 public:
  explicit Win32Backend(const Win32Options& options) : options_(options), systemDpi_(SystemDpi()) {
    theBackend = this;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    // CoInitializeEx also succeeds when COM was already set up in the same mode, and each success
    // needs its own CoUninitialize. After a failure there must be none, so the outcome is
    // remembered for the destructor.
    comReady_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    mutex_ = CreateMutexW(nullptr, FALSE, options_.instanceMutex.c_str());
    // CreateMutexW returns a valid handle even if the name is already in use; only the last error
    // tells the two cases apart. It has to be read before another system call can overwrite it.
    prevInstance_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    RegisterFrameClass();
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // The frequency is in ticks per second: at 10,000,000 the interval is 100,000 ticks.
    eventsInterval_ = frequency.QuadPart / 100;  // 10 ms
  }

  // DestroyFormWindow erases the map entry, so the loop takes the first one until none is left.
  // Icons go after the windows that show them.
  ~Win32Backend() override {
    while (!windows_.empty()) {
      DestroyFormWindow(windows_.begin()->first);
    }
    for (auto& [key, icon] : icons_) DestroyIcon(icon);
    if (mutex_ != nullptr) CloseHandle(mutex_);
    if (comReady_) CoUninitialize();
    theBackend = nullptr;
  }

  // ---- Told by the model.

  void FormLoaded(Form& form) override {
    if (windows_.count(&form) != 0) return;
    auto window = std::make_unique<FormWindow>();
    FormWindow& fw = *window;
    fw.form = &form;
    fw.dpi = systemDpi_;
    // The entry is stored before the window is made, because CreateWindowExW sends messages while
    // it runs and FormProc already works on this object then.
    windows_[&form] = std::move(window);

    const auto& design = form.Design();
    const std::wstring className = RegisterFormClass(design.name);
    fw.menuBar = BuildMenus(fw);
    const DWORD style = FormStyle(design);
    // The design gives the client size in twips, so 4800 twips at 96 DPI are 320 pixels.
    // AdjustWindowRectEx then grows the rectangle by borders, caption and menu bar, which can make
    // left and top negative; hence the differences below.
    RECT rect{0, 0, ToPixels(design.clientWidth, fw.dpi), ToPixels(design.clientHeight, fw.dpi)};
    AdjustWindowRectEx(&rect, style, fw.menuBar != nullptr, kFormExStyle);
    // Left and Top both zero count as no position at all, and the system chooses one. If just one
    // of them is set, both are used.
    const bool placed = form.Left() != 0 || form.Top() != 0;
    fw.hwnd = CreateWindowExW(kFormExStyle, className.c_str(), Widen(form.Caption()).c_str(), style,
                              placed ? ToPixels(form.Left(), systemDpi_) : CW_USEDEFAULT,
                              placed ? ToPixels(form.Top(), systemDpi_) : CW_USEDEFAULT,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, fw.menuBar,
                              options_.instance, &fw);
    if (fw.hwnd == nullptr) {
      // Taken out again before throwing, so that Run does not wait for a form that has no window.
      windows_.erase(&form);
      throw std::runtime_error("CreateWindowExW failed for " + design.name);
    }
    // Which monitor the window landed on is known only now. No controls exist yet, so correcting
    // the window's own size is enough.
    const UINT dpi = WindowDpi(fw.hwnd, systemDpi_);
    if (dpi != fw.dpi) {
      fw.dpi = dpi;
      SizeClientArea(fw);
    }
    FixClientArea(fw);
    SetFormIcon(fw);
    // Must exist before CreateControls, since AddToolTip does nothing without it. As a window
    // owned by the form it is destroyed along with it.
    fw.tooltip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, fw.hwnd, nullptr, options_.instance, nullptr);
    CreateControls(fw);
    if (!form.Enabled()) EnableWindow(fw.hwnd, FALSE);
  }

  // The form's window was created hidden, and this makes it visible. Captions are flushed first so
  // that labels appear with their current text, and UpdateWindow paints at once rather than when a
  // loop next runs. A form that is not loaded is ignored.
  void FormShown(Form& form, forms::ShowMode mode) override {
    FormWindow* fw = Find(form);
    if (fw == nullptr) return;
    if (mode == forms::ShowMode::Modal) {
      // A modal box stays above the window it interrupts.
      const HWND owner = GetActiveWindow();
      if (owner != nullptr && owner != fw->hwnd && IsOurs(owner)) {
        // For a top-level window this index sets the owner, not a parent. An owned window stays
        // above its owner.
        SetWindowLongPtrW(fw->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
      }
    }
    FlushCaptions();
    ShowWindow(fw->hwnd, SW_SHOW);
    SetForegroundWindow(fw->hwnd);
    FocusActiveControl(*fw);
    UpdateWindow(fw->hwnd);
  }

  // EndModal has to come before the window is destroyed. WakeUp then makes a loop that is blocked
  // in GetMessageW return, so that it notices the form has gone.
  void FormUnloaded(Form& form) override {
    EndModal(form);
    DestroyFormWindow(&form);
    WakeUp();
  }

  // A null control means that the form itself changed. Changes to a form without a window, or to a
  // control that got none, are dropped; creating the window reads the model's current values
  // anyway.
  void Changed(Form& form, Control* control, Property property) override {
    FormWindow* fw = Find(form);
    if (fw == nullptr) return;
    if (control == nullptr) {
      FormChanged(*fw, property);
      return;
    }
    const auto found = fw->byControl.find(control);
    if (found == fw->byControl.end()) return;
    ControlChanged(*fw, *found->second, property);
  }

  // ---- Event loop.

  // A scan calls this every few microseconds; running the queue (and repainting
  // the labels) more often than a person can see or click only slows it down.
  void DoEvents() override {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    if (now.QuadPart - lastEvents_ < eventsInterval_) {
      // An exception still waiting from a window procedure surfaces here even when the queue is
      // not run.
      RethrowPending();
      return;
    }
    // Noted before the queue runs, so an event handler that calls DoEvents again within the
    // interval returns at once instead of running the queue inside itself.
    lastEvents_ = now.QuadPart;
    FlushCaptions();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message has been removed from the queue, so the flag is what tells Run and
        // RunModal to stop as well.
        ended_ = true;
        break;
      }
      Dispatch(msg);
    }
    RethrowPending();
  }

  // Disables the other forms that are still enabled and remembers just those, so nested loops each
  // restore their own. Say A runs B, and B loads and runs C: the first list holds A, the second
  // holds B. When C ends, B gets its input back while A stays disabled until B ends.
  void RunModal(Form& form) override {
    std::vector<HWND> disabled;
    const FormWindow* fw = Find(form);
    for (auto& [other, window] : windows_) {
      if (window.get() != fw && IsWindowEnabled(window->hwnd)) {
        EnableWindow(window->hwnd, FALSE);
        disabled.push_back(window->hwnd);
      }
    }
    modal_.push_back({&form, std::move(disabled)});
    try {
      // The form is looked up on each turn because handling a message may unload it.
      while (!ended_ && Find(form) != nullptr) {
        if (!PumpOne()) break;
        RethrowPending();
      }
    } catch (...) {
      // Also needed when an error ends the loop, or the other forms would stay disabled.
      EndModal(form);
      throw;
    }
    // If the form was unloaded, FormUnloaded has already removed this loop and the call finds
    // nothing to do.
    EndModal(form);
  }

  // Ends when the last form is unloaded, when End was called or on a quit message. With no form
  // loaded it returns at once.
  void Run() override {
    while (!ended_ && !windows_.empty()) {
      if (!PumpOne()) break;
      RethrowPending();
    }
  }

  void End() override {
    ended_ = true;
    // The flag alone would not be noticed while GetMessageW blocks.
    WakeUp();
  }

  // ---- Services.

  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override {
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
    // The message box runs the system's own loop, which does not flush captions as PumpOne does,
    // so the labels have to be current before it opens.
    FlushCaptions();
    HWND owner = GetActiveWindow();
    if (owner == nullptr || !IsOurs(owner)) owner = FrontmostEnabledForm();
    // With no owner to disable, this flag disables the thread's top-level windows for as long as
    // the box is open.
    if (owner == nullptr) type |= MB_TASKMODAL;
    const int answer = MessageBoxW(owner, Widen(request.text).c_str(), Widen(request.title).c_str(),
                                   type | MB_SETFOREGROUND);
    return answer == IDOK ? forms::MsgBoxResult::Ok : forms::MsgBoxResult::Cancel;
  }

  forms::FrameSize NonClientSize(const Form& form) const override {
    const FormWindow* fw = Find(form);
    RECT outer{};
    RECT inner{};
    UINT dpi = systemDpi_;
    if (fw != nullptr) {
      // A live window is measured, which takes in a menu bar wrapped over several lines. The
      // calculation for a form without a window assumes a single line.
      GetWindowRect(fw->hwnd, &outer);
      GetClientRect(fw->hwnd, &inner);
      dpi = fw->dpi;
    } else {
      const bool hasMenu = !form.Design().menus.empty();
      AdjustWindowRectEx(&outer, FormStyle(form.Design()), hasMenu, kFormExStyle);
    }
    const int width = (outer.right - outer.left) - (inner.right - inner.left);
    const int height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    return {MulDiv(width, 1440, static_cast<int>(dpi)),
            MulDiv(height, 1440, static_cast<int>(dpi))};
  }

  forms::Twips ScreenWidth() const override {
    return GetSystemMetrics(SM_CXSCREEN) * TwipsPerPixelX();
  }
  forms::Twips ScreenHeight() const override {
    return GetSystemMetrics(SM_CYSCREEN) * TwipsPerPixelY();
  }
  // Whole twips, so 120 DPI gives 12. The system DPI is used here whatever monitor a form is on.
  int TwipsPerPixelX() const override { return 1440 / static_cast<int>(systemDpi_); }
  int TwipsPerPixelY() const override { return 1440 / static_cast<int>(systemDpi_); }
  bool PrevInstance() const override { return prevInstance_; }

  std::string CommandLine() const override {
    // What follows the program's name as it was typed: quoted or up to the first blank.
    const wchar_t* cursor = GetCommandLineW();
    // Only the program's name is skipped; quotes in the arguments stay as typed. A line such as "a
    // b.exe" /x "1 2" with its first name quoted gives /x "1 2", and a line without arguments
    // gives an empty string.
    if (*cursor == L'"') {
      ++cursor;
      while (*cursor != L'\0' && *cursor != L'"') ++cursor;
      if (*cursor == L'"') ++cursor;
    } else {
      while (*cursor != L'\0' && *cursor != L' ' && *cursor != L'\t') ++cursor;
    }
    while (*cursor == L' ' || *cursor == L'\t') ++cursor;
    return Narrow(cursor);
  }

  std::string AppPath() const override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      // On truncation the call returns the buffer size itself, so equality means that the path
      // must be read again into a larger buffer.
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash);
    return Narrow(path);
  }

  std::string CurrentDirectory() const override {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(length, L'\0');
    const DWORD copied = GetCurrentDirectoryW(length, path.data());
    // Zero on failure, or a count that no longer fits because the directory changed between the
    // calls, both lead to a safe cut: the first to zero units copied, the second to an empty path.
    path.resize(copied < length ? copied : 0);
    return Narrow(path);
  }

  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override {
    // The filter list ends in two NULs: the record's own last NUL and the string's end.
    const std::wstring filter = Widen(record.filter);
    const std::wstring initialDir = Widen(record.initialDir);
    const std::wstring title = Widen(record.title);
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
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    // Building the view from c_str stops at the first NUL and so leaves out the unused rest of the
    // buffer.
    return Narrow(std::wstring_view(file.c_str()));
  }

  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override {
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
    CoTaskMemFree(items);
    return Narrow(path);
  }

  int ShellExecute(const forms::ShellExecuteRequest& request) override {
    const std::wstring verb = Widen(request.verb);
    const std::wstring file = Widen(request.file);
    const std::wstring directory = Widen(request.directory);
    const HINSTANCE result = ShellExecuteW(GetDesktopWindow(), verb.c_str(), file.c_str(), nullptr,
                                           directory.c_str(), request.show);
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
  }

  // ---- Window procedures.

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The creation data carries the FormWindow that FormLoaded passed as the last argument of
    // CreateWindowExW. Messages sent even before this one find no pointer and get default
    // handling.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* fw = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (fw == nullptr || theBackend == nullptr)
      return DefWindowProcW(hwnd, message, wParam, lParam);
    // CreateWindowExW has not returned yet at this point, but handlers called during creation
    // already need the handle.
    if (fw->hwnd == nullptr) fw->hwnd = hwnd;
    LRESULT result = 0;
    // True means handled, and result is then the answer to the system. After an exception Guarded
    // returns true as well, so the answer is whatever result holds, 0 unless it was already set.
    if (theBackend->Guarded(
            [&] { return theBackend->OnFormMessage(*fw, message, wParam, lParam, result); })) {
      return result;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORBTN:
        // The form handles its controls' notifications wherever they sit.
        return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
      case WM_PAINT:
        if (theBackend != nullptr) {
          theBackend->Guarded([&] {
            theBackend->PaintFrame(hwnd);
            return true;
          });
          // No default handling follows, because PaintFrame has marked the area as painted through
          // BeginPaint. If that did not happen, the system would go on sending WM_PAINT.
          return 0;
        }
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // Sees a control's messages before the native class does. When OnControlMessage returns false,
  // DefSubclassProc gives the message to the native procedure unchanged.
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data) {
    auto* cw = reinterpret_cast<ControlWindow*>(data);
    // This is the last message a window gets, and a subclass has to be removed before the window
    // is gone. The message is still passed on so that the native class can clean up.
    if (message == WM_NCDESTROY) {
      RemoveWindowSubclass(hwnd, ControlProc, kSubclassId);
      return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    if (theBackend == nullptr || cw == nullptr)
      return DefSubclassProc(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    if (theBackend->Guarded(
            [&] { return theBackend->OnControlMessage(*cw, message, wParam, lParam, result); })) {
      return result;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }

 private:
  // One running RunModal: its form, and the windows it disabled and has to give back.
  struct ModalLoop {
    Form* form;
    std::vector<HWND> disabled;
  };

  static int ToPixels(forms::Twips twips, UINT dpi) {
    // MulDiv rounds to the nearest pixel and multiplies in 64 bits: 100 twips at 96 DPI are 6.67
    // and become 7 pixels.
    return MulDiv(twips, static_cast<int>(dpi), 1440);
  }

  // Runs f; an exception cannot cross the system's frames, so it waits for the loop.
  template <typename F>
  bool Guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      // The first exception is kept, and later ones are dropped until it has been rethrown.
      // Returning true keeps default handling from running after the failure.
      if (!pending_) pending_ = std::current_exception();
      return true;
    }
  }

  void RethrowPending() {
    // Emptied before the throw, so one exception is reported once.
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  }

  void FlushCaptions() {
    // The list is moved out before the loop, so a caption that becomes stale meanwhile starts a
    // new list and does not disturb this one.
    for (ControlWindow* cw : std::exchange(staleCaptions_, {})) {
      SetWindowTextW(cw->hwnd, Widen(forms::CaptionOf(*cw->control)).c_str());
    }
  }

  // The message does nothing by itself; it only gives a blocked GetMessageW something to return.
  void WakeUp() { PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); }

  bool PumpOne() {
    // The wait below may be long, so pending captions are shown first.
    FlushCaptions();
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // Zero means a quit message and -1 an error. Both end the program's loops.
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    Dispatch(msg);
    return true;
  }

  // Tab goes to the model's own order first, then the dialog manager gets its turn for keys such
  // as arrows and mnemonics, and what is left is dispatched normally. The form is found through
  // the root window because the message may be meant for a control deep inside frames.
  void Dispatch(MSG& msg) {
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    FormWindow* fw = root != nullptr ? FindByHandle(root) : nullptr;
    if (fw != nullptr) {
      // GetKeyState is negative while a key is held down, so Ctrl+Tab and Alt+Tab are not taken
      // here. IsDialogMessageW must not see a plain Tab, since it would follow the z-order.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 &&
          GetKeyState(VK_MENU) >= 0) {
        Guarded([&] {
          MoveFocusByTab(*fw, GetKeyState(VK_SHIFT) < 0);
          return true;
        });
        return;
      }
      // True means that the message has already been processed, and dispatching it again would
      // deliver it twice.
      if (IsDialogMessageW(root, &msg)) return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Tab and Shift+Tab follow the model's tab order, whatever the windows' z-order.
  // Into a group of option buttons Tab goes to the selected one only: focusing
  // another would select it.
  void MoveFocusByTab(FormWindow& fw, bool backwards) {
    const auto tabOrder = fw.form->TabOrder();
    const auto groupHasSelection = [&](const Control* option) {
      return std::any_of(tabOrder.begin(), tabOrder.end(), [&](const Control* other) {
        return other->Kind() == ControlKind::OptionButton &&
               other->Container() == option->Container() &&
               static_cast<const forms::OptionButton*>(other)->Value();
      });
    };
    std::vector<Control*> order;
    for (Control* control : tabOrder) {
      if (!control->CanFocus()) continue;
      // An unselected option is left out only if another in the same container is selected. In a
      // group without a selection each focusable button stays a stop, or Tab could not enter the
      // group.
      if (control->Kind() == ControlKind::OptionButton &&
          !static_cast<const forms::OptionButton*>(control)->Value() &&
          groupHasSelection(control)) {
        continue;
      }
      order.push_back(control);
    }
    if (order.empty()) return;
    const auto current = std::find(order.begin(), order.end(), fw.form->ActiveControl());
    std::size_t next = 0;
    if (current != order.end()) {
      const std::size_t at = static_cast<std::size_t>(current - order.begin());
      // Wraps at both ends. With three stops, going back from the first gives (0 + 3 - 1) % 3 = 2;
      // adding the size first keeps the unsigned value from falling below zero.
      next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
    } else if (backwards) {
      // If the active control is not among the stops, Shift+Tab starts at the last one and Tab at
      // the first.
      next = order.size() - 1;
    }
    fw.form->UserFocus(*order[next]);
    SyncOptionButtons(fw);
  }

  // Returns true when the message is dealt with and result is the answer; false leaves it to
  // DefWindowProcW. It runs inside Guarded, so model handlers called from here may throw.
  bool OnFormMessage(FormWindow& fw, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
      case WM_COMMAND: {
        const auto controlHwnd = reinterpret_cast<HWND>(lParam);
        // Controls send their handle in lParam, menus send null. A zero high word marks a menu
        // choice, whose id is looked up among the leaf items recorded by AppendMenuItem.
        if (controlHwnd == nullptr) {
          if (HIWORD(wParam) == 0) {
            const auto menu = fw.menus.find(LOWORD(wParam));
            if (menu != fw.menus.end()) fw.form->UserMenu(*menu->second);
          }
          return true;  // IDOK / IDCANCEL from dialog keys mean nothing here
        }
        const auto found = fw.byHandle.find(controlHwnd);
        if (found != fw.byHandle.end()) ControlCommand(fw, *found->second, HIWORD(wParam));
        return true;
      }
      case WM_CTLCOLORSTATIC: {
        const auto found = fw.byHandle.find(reinterpret_cast<HWND>(lParam));
        if (found == fw.byHandle.end() || found->second->control->Kind() != ControlKind::Label) {
          return false;
        }
        const auto& label = static_cast<const forms::Label&>(*found->second->control);
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(
            dc, label.ForeColor() ? ToColorRef(*label.ForeColor()) : GetSysColor(COLOR_BTNTEXT));
        if (label.Transparent()) {
          SetBkMode(dc, TRANSPARENT);
          // The null brush paints nothing, so what the form drew stays visible behind the text.
          // The system owns this brush and the one below, so neither is deleted.
          result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        } else {
          SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
          result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return true;
      }
      // A child's default handling offers this message to its parent first, with the window under
      // the pointer in wParam. Answering TRUE stops the child from setting its own cursor. Outside
      // the client area, or without a named pointer, the default applies.
      case WM_SETCURSOR: {
        const auto found = fw.byHandle.find(reinterpret_cast<HWND>(wParam));
        if (found == fw.byHandle.end() || LOWORD(lParam) != HTCLIENT) return false;
        const std::string& pointer = found->second->control->Design().mousePointer;
        if (pointer.empty()) return false;
        SetCursor(CursorNamed(pointer));
        result = TRUE;
        return true;
      }
      // The low four bits of the command are used by the system and have to be masked off before
      // comparing. Returning true swallows the command.
      case WM_SYSCOMMAND:
        // Without a control box there is no way to close the window.
        return (wParam & 0xFFF0) == SC_CLOSE && !fw.form->Design().controlBox;
      case WM_CLOSE:
        // Nothing is destroyed here: the model decides, and the window goes when it calls
        // FormUnloaded. Skipping the default matters because DefWindowProcW would destroy the
        // window itself.
        if (fw.form->Design().controlBox) fw.form->UserClose();
        return true;
      case WM_LBUTTONUP:
        fw.form->UserClickBackground();
        return true;
      case WM_ACTIVATE:
        // Default handling would put the focus on the form's own window, so it is skipped when the
        // model has an active control.
        if (LOWORD(wParam) != WA_INACTIVE && fw.form->ActiveControl() != nullptr) {
          FocusActiveControl(fw);
          return true;
        }
        return false;
      case WM_ERASEBKGND:
        if (fw.image == nullptr) return false;
        // PaintImage covers the whole client area, so erasing first would only cause flicker.
        result = 1;
        return true;
      case WM_PAINT:
        if (fw.image == nullptr) return false;
        PaintImage(fw);
        return true;
      case WM_DPICHANGED: {
        // The new DPI must be stored before Relayout, which computes positions, fonts and pictures
        // from it. The suggested rectangle is the system's own choice for the window at that DPI.
        fw.dpi = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(fw.hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        Relayout(fw);
        return true;
      }
      default:
        return false;
    }
  }

  void ControlCommand(FormWindow& fw, ControlWindow& cw, WORD code) {
    Control& control = *cw.control;
    switch (control.Kind()) {
      case ControlKind::CommandButton:
      case ControlKind::OptionButton:
      case ControlKind::Label:
        if (code == BN_CLICKED) {  // STN_CLICKED has the same code
          fw.form->UserClick(control);
          SyncOptionButtons(fw);
        }
        break;
      case ControlKind::TextBox:
        // While SetEditText is at work on this box the change comes from the model, and reporting
        // it back would make it look like the user's.
        if (code == EN_CHANGE && echoing_ != cw.hwnd) {
          const std::wstring text = WindowText(cw.hwnd);
          DWORD start = 0;
          SendMessageW(cw.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
          static_cast<forms::TextBox&>(control).SetTextFromUser(
              Narrow(text), CodePointsIn(text, static_cast<int>(start)));
        }
        break;
      case ControlKind::Frame:
        break;
    }
  }

  bool OnControlMessage(ControlWindow& cw, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result) {
    Control& control = *cw.control;
    switch (message) {
      case WM_SETFOCUS: {
        // The native control takes the focus first, so it is ready before the model's handlers
        // run.
        result = DefSubclassProc(cw.hwnd, message, wParam, lParam);
        Form& form = control.Owner();
        // When FocusActiveControl caused this message, the model already names this control as
        // active and must not be told again.
        if (form.ActiveControl() != &control && control.CanFocus()) {
          form.UserFocus(control);
          // Looked up afresh, since the handlers run by UserFocus may have unloaded the form.
          if (FormWindow* fw = Find(form)) SyncOptionButtons(*fw);
        }
        return true;
      }
      case WM_CHAR: {
        if (control.Kind() != ControlKind::TextBox) return false;
        auto& box = static_cast<forms::TextBox&>(control);
        // The model takes the character as a signed 16-bit number, and the way back goes through
        // the unsigned type to avoid sign extension: 0xFF21 becomes -223 and is passed on as
        // 0xFF21 again.
        const auto typed = static_cast<std::int16_t>(static_cast<std::uint16_t>(wParam));
        const std::int16_t passed = box.RaiseKeyPress(typed);
        // Zero means that the key filter swallowed the character, so the edit box does not see it.
        if (passed == 0) {
          result = 0;
          return true;
        }
        result = DefSubclassProc(cw.hwnd, message, static_cast<std::uint16_t>(passed), lParam);
        return true;
      }
      case WM_DROPFILES: {
        if (control.Kind() != ControlKind::TextBox) return false;
        const auto drop = reinterpret_cast<HDROP>(wParam);
        forms::DataObject data;
        data.formats.push_back(forms::DataObject::kFileListFormat);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
          const UINT length = DragQueryFileW(drop, i, nullptr, 0);
          std::wstring name(length + 1, L'\0');
          DragQueryFileW(drop, i, name.data(), length + 1);
          name.resize(length);
          data.files.push_back(Narrow(name));
        }
        // The names have been copied by now, so the handle is released before the model's handler
        // runs and is not lost if that handler throws.
        DragFinish(drop);
        control.Owner().UserDrop(static_cast<forms::TextBox&>(control), data);
        result = 0;
        return true;
      }
      default:
        return false;
    }
  }

  // ---- Building windows.

  std::wstring RegisterFormClass(const std::string& formName) {
    std::wstring className = L"Tavrolin_" + Widen(formName);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // A class name can be registered just once per instance, so a form that is loaded again reuses
    // its class.
    if (GetClassInfoExW(options_.instance, className.c_str(), &existing)) return className;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = options_.instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows takes a system colour index plus one in place of a brush handle.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className.c_str();
    RegisterClassExW(&windowClass);
    return className;
  }

  void RegisterFrameClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FrameProc;
    windowClass.hInstance = options_.instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFrameClass;
    RegisterClassExW(&windowClass);
  }

  HMENU BuildMenus(FormWindow& fw) {
    const auto bar = fw.form->MenuBar();
    // A null result doubles as the sign for no menu bar when FormLoaded and SizeClientArea compute
    // the window size.
    if (bar.empty()) return nullptr;
    UINT nextId = kFirstMenuId;
    const HMENU menuBar = CreateMenu();
    for (forms::Menu* top : bar) AppendMenuItem(fw, menuBar, *top, nextId);
    return menuBar;
  }

  // Works depth first and gives ids to leaf items only; separators and popups get none. The
  // counter is passed by reference so that ids go on across submenus: with two items under the
  // first menu, the first item of the second gets kFirstMenuId + 2. A popup belongs to its parent
  // once appended and is destroyed with it.
  void AppendMenuItem(FormWindow& fw, HMENU parent, forms::Menu& menu, UINT& nextId) {
    if (menu.Separator()) {
      AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
      return;
    }
    const std::wstring caption = Widen(menu.Caption());
    const UINT state = menu.Enabled() ? MF_ENABLED : MF_GRAYED;
    if (!menu.Items().empty()) {
      const HMENU popup = CreatePopupMenu();
      for (forms::Menu* item : menu.Items()) AppendMenuItem(fw, popup, *item, nextId);
      AppendMenuW(parent, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(popup),
                  caption.c_str());
      return;
    }
    const UINT id = nextId++;
    fw.menus[id] = &menu;
    AppendMenuW(parent, MF_STRING | state, id, caption.c_str());
  }

  void SizeClientArea(FormWindow& fw) {
    const auto& design = fw.form->Design();
    RECT rect{0, 0, ToPixels(design.clientWidth, fw.dpi), ToPixels(design.clientHeight, fw.dpi)};
    AdjustWindowRectEx(&rect, FormStyle(design), fw.menuBar != nullptr, kFormExStyle);
    SetWindowPos(fw.hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // AdjustWindowRectEx assumes a one-line menu bar; correct by what the window really got.
  void FixClientArea(FormWindow& fw) {
    const auto& design = fw.form->Design();
    RECT client{};
    RECT outer{};
    GetClientRect(fw.hwnd, &client);
    GetWindowRect(fw.hwnd, &outer);
    // What the client area lacks is added to the outer size. If a menu bar wrapped to a second
    // line takes 20 pixels, extraHeight is 20 and the window grows by that much.
    const int extraWidth = ToPixels(design.clientWidth, fw.dpi) - client.right;
    const int extraHeight = ToPixels(design.clientHeight, fw.dpi) - client.bottom;
    if (extraWidth != 0 || extraHeight != 0) {
      SetWindowPos(fw.hwnd, nullptr, 0, 0, outer.right - outer.left + extraWidth,
                   outer.bottom - outer.top + extraHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  // Icons are cached by name and pixel size, and the cache owns them until the destructor, so
  // callers must not destroy what they get. A failed load returns null and is not remembered.
  HICON IconNamed(const std::string& name, int size) {
    const auto key = std::make_pair(name, size);
    const auto found = icons_.find(key);
    if (found != icons_.end()) return found->second;
    const auto icon = static_cast<HICON>(LoadImageW(options_.instance, Widen(name).c_str(),
                                                    IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon != nullptr) icons_[key] = icon;
    return icon;
  }

  HCURSOR CursorNamed(const std::string& name) {
    const auto found = cursors_.find(name);
    if (found != cursors_.end()) return found->second;
    HCURSOR cursor = LoadCursorW(options_.instance, Widen(name).c_str());
    if (cursor == nullptr) cursor = LoadCursorW(nullptr, IDC_HAND);
    // The fallback hand is stored under the name too, so a missing resource is looked up once.
    cursors_[name] = cursor;
    return cursor;
  }

  void SetFormIcon(FormWindow& fw) {
    const std::string& icon = fw.form->Design().icon;
    if (icon.empty()) return;
    const HICON big = IconNamed(icon, GetSystemMetrics(SM_CXICON));
    const HICON smallIcon = IconNamed(icon, GetSystemMetrics(SM_CXSMICON));
    if (big != nullptr) SendMessageW(fw.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (smallIcon != nullptr) {
      SendMessageW(fw.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    }
  }

  void CreateControls(FormWindow& fw) {
    const auto& controls = fw.form->Controls();
    // Containers first, outer ones before inner ones, so every child finds its parent.
    std::vector<Control*> order;
    std::vector<Control*> frames;
    for (const auto& control : controls) {
      (control->Kind() == ControlKind::Frame ? frames : order).push_back(control.get());
    }
    // Each pass moves over the frames whose container is the form or already sorted. If an inner
    // frame is listed before its outer one, the first pass takes the outer frame and the second
    // the inner one.
    std::vector<Control*> sortedFrames;
    while (!frames.empty()) {
      const auto ready = std::stable_partition(frames.begin(), frames.end(), [&](Control* frame) {
        Control* container = frame->Container();
        return container == nullptr ||
               std::find(sortedFrames.begin(), sortedFrames.end(), container) != sortedFrames.end();
      });
      if (ready == frames.begin()) break;  // a cycle cannot be shown; leave those out
      sortedFrames.insert(sortedFrames.end(), frames.begin(), ready);
      frames.erase(frames.begin(), ready);
    }
    for (Control* frame : sortedFrames) CreateControl(fw, *frame, IndexOf(controls, frame));
    for (Control* control : order) CreateControl(fw, *control, IndexOf(controls, control));
    // The first control of the design lies on top, as in the designer.
    for (const auto& control : controls) {
      const auto found = fw.byControl.find(control.get());
      if (found != fw.byControl.end()) {
        // Each control goes below all earlier ones: A, then A over B, then A over B over C.
        // Creation order therefore does not matter for what lies on top.
        SetWindowPos(found->second->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
    }
  }

  static int IndexOf(const std::vector<std::unique_ptr<Control>>& controls,
                     const Control* control) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].get() == control) return static_cast<int>(i);
    }
    return 0;
  }

  // Position is the control's index in the design, not its place in the creation order, so its id
  // does not depend on the sorting of frames.
  void CreateControl(FormWindow& fw, Control& control, int position) {
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    switch (control.Kind()) {
      case ControlKind::Label: {
        const auto& label = static_cast<const forms::Label&>(control);
        style |= SS_NOTIFY | SS_NOPREFIX | WS_GROUP;
        style |= label.GetAlignment() == forms::Alignment::Right    ? SS_RIGHT
                 : label.GetAlignment() == forms::Alignment::Center ? SS_CENTER
                                                                    : SS_LEFT;
        if (label.Transparent()) exStyle |= WS_EX_TRANSPARENT;
        break;
      }
      case ControlKind::CommandButton:
        className = L"BUTTON";
        style |= BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP;
        break;
      case ControlKind::TextBox:
        className = L"EDIT";
        style |= ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_GROUP;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::OptionButton:
        className = L"BUTTON";
        style |= BS_AUTORADIOBUTTON | WS_TABSTOP;
        if (static_cast<const forms::OptionButton&>(control).Graphical()) style |= BS_PUSHLIKE;
        break;
      case ControlKind::Frame:
        className = kFrameClass;
        exStyle |= WS_EX_CONTROLPARENT;
        break;
    }
    if (control.Visible()) style |= WS_VISIBLE;
    if (!control.Enabled()) style |= WS_DISABLED;

    HWND parent = fw.hwnd;
    if (Control* container = control.Container()) {
      // A control whose frame got no window is placed on the form itself.
      const auto found = fw.byControl.find(container);
      if (found != fw.byControl.end()) parent = found->second->hwnd;
    }
    auto window = std::make_unique<ControlWindow>();
    ControlWindow& cw = *window;
    cw.control = &control;
    const int id = kFirstControlId + position;
    const auto& geometry = control.GetGeometry();
    cw.hwnd = CreateWindowExW(exStyle, className, Widen(forms::CaptionOf(control)).c_str(), style,
                              ToPixels(geometry.left, fw.dpi), ToPixels(geometry.top, fw.dpi),
                              ToPixels(geometry.width, fw.dpi), ToPixels(geometry.height, fw.dpi),
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              options_.instance, nullptr);
    // The control then has no entry in the maps, so later changes to it are ignored.
    if (cw.hwnd == nullptr) return;
    fw.byControl[&control] = &cw;
    fw.byHandle[cw.hwnd] = &cw;
    // This moves the pointer and not the object, so cw and the addresses in both maps stay valid.
    fw.controls.push_back(std::move(window));

    // Frames are left out because their class already uses FrameProc as its window procedure.
    if (control.Kind() != ControlKind::Frame) {
      SetWindowSubclass(cw.hwnd, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(&cw));
    }
    ApplyFont(fw, cw);
    switch (control.Kind()) {
      case ControlKind::TextBox: {
        auto& box = static_cast<forms::TextBox&>(control);
        if (box.MaxLength() > 0)
          SendMessageW(cw.hwnd, EM_LIMITTEXT, static_cast<WPARAM>(box.MaxLength()), 0);
        // Goes through SetEditText so that the initial text is not reported as typed by the user.
        SetEditText(cw, box.Text());
        if (box.AcceptsDrops()) DragAcceptFiles(cw.hwnd, TRUE);
        break;
      }
      case ControlKind::OptionButton:
        SendMessageW(
            cw.hwnd, BM_SETCHECK,
            static_cast<forms::OptionButton&>(control).Value() ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case ControlKind::CommandButton:
        ApplyPicture(fw, cw);
        break;
      default:
        break;
    }
    if (!control.ToolTipText().empty()) AddToolTip(fw, cw);
  }

  // Returns a font owned by the form's cache, so callers must not delete it. The lookup compares
  // the whole model font, and an equal one is scaled and created only once per DPI.
  HFONT FontFor(FormWindow& fw, const forms::Font& font) {
    for (const auto& [known, handle] : fw.fonts) {
      if (known == font) return handle;
    }
    LOGFONTW logFont{};
    if (font.name.empty()) {
      // The platform's user-interface font, at the window's DPI.
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof(metrics);
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
      logFont = metrics.lfMessageFont;
      logFont.lfHeight =
          MulDiv(logFont.lfHeight, static_cast<int>(fw.dpi), static_cast<int>(systemDpi_));
    } else {
      // A negative height asks for the character height without internal leading. A size of 8.25
      // points at 96 DPI is 8.25 * 96 / 72 = 11 pixels, hence -11.
      logFont.lfHeight = -static_cast<LONG>(std::lround(font.size * fw.dpi / 72.0));
      logFont.lfCharSet = static_cast<BYTE>(font.charset);
      logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
      logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
      logFont.lfQuality = DEFAULT_QUALITY;
      logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
      const std::wstring face = Widen(font.name);
      // Longer names are cut so that the last unit stays the NUL set by the initialisation.
      face.copy(logFont.lfFaceName, LF_FACESIZE - 1);
    }
    if (font.bold) logFont.lfWeight = FW_BOLD;
    if (font.underline) logFont.lfUnderline = TRUE;
    const HFONT handle = CreateFontIndirectW(&logFont);
    fw.fonts.emplace_back(font, handle);
    return handle;
  }

  void ApplyFont(FormWindow& fw, ControlWindow& cw) {
    SendMessageW(cw.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(fw, cw.control->GetFont())),
                 TRUE);
  }

  // A graphical button shows its picture above its caption.
  void ApplyPicture(FormWindow& fw, ControlWindow& cw) {
    const auto& button = static_cast<const forms::CommandButton&>(*cw.control);
    if (!button.Graphical() || button.Picture().empty()) return;
    // The picture measures 32 pixels at 96 DPI and 48 at 144.
    const int size = MulDiv(32, static_cast<int>(fw.dpi), 96);
    const HICON icon = IconNamed(button.Picture(), size);
    if (icon == nullptr) return;
    if (cw.images != nullptr) ImageList_Destroy(cw.images);
    cw.images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 0);
    // The image list takes a copy, so the icon remains the property of the cache in IconNamed.
    ImageList_AddIcon(cw.images, icon);
    BUTTON_IMAGELIST list{};
    list.himl = cw.images;
    list.uAlign = BUTTON_IMAGELIST_ALIGN_TOP;
    list.margin = RECT{2, 2, 2, 0};
    SendMessageW(cw.hwnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  }

  void AddToolTip(FormWindow& fw, ControlWindow& cw) {
    if (fw.tooltip == nullptr) return;
    std::wstring text = Widen(cw.control->ToolTipText());
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The first flag says that uId is a window handle rather than a number; the second lets the
    // tool tip watch that window's mouse messages by itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = fw.hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(cw.hwnd);
    tool.lpszText = text.data();
    // The old entry is removed first, so the same method serves for a new text, a changed one and
    // an empty one, which leaves no tip at all.
    SendMessageW(fw.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!text.empty()) SendMessageW(fw.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  void SetEditText(ControlWindow& cw, const std::string& text) {
    // EN_CHANGE arrives during SetWindowTextW, and ControlCommand compares its sender with this
    // handle. The earlier value is put back afterwards so that nested calls do not clear each
    // other's mark.
    const HWND previous = std::exchange(echoing_, cw.hwnd);
    SetWindowTextW(cw.hwnd, Widen(text).c_str());
    echoing_ = previous;
  }

  // Rebuilds what depends on fw.dpi, which must already hold the new value. The cached fonts have
  // heights for the old DPI, so they are dropped and made again as the controls ask for them.
  void Relayout(FormWindow& fw) {
    for (auto& [font, handle] : fw.fonts) DeleteObject(handle);
    fw.fonts.clear();
    for (const auto& cw : fw.controls) {
      PlaceControl(fw, *cw);
      ApplyFont(fw, *cw);
      if (cw->control->Kind() == ControlKind::CommandButton) ApplyPicture(fw, *cw);
    }
    FixClientArea(fw);
    RedrawWindow(fw.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  void PlaceControl(FormWindow& fw, ControlWindow& cw) {
    const auto& geometry = cw.control->GetGeometry();
    MoveWindow(cw.hwnd, ToPixels(geometry.left, fw.dpi), ToPixels(geometry.top, fw.dpi),
               ToPixels(geometry.width, fw.dpi), ToPixels(geometry.height, fw.dpi), TRUE);
  }

  void DestroyFormWindow(const Form* form) {
    const auto found = windows_.find(form);
    if (found == windows_.end()) return;
    FormWindow& fw = *found->second;
    // The list holds plain pointers to this form's entries, which are about to be freed; the next
    // flush would follow them.
    std::erase_if(staleCaptions_,
                  [&](const ControlWindow* cw) { return &cw->control->Owner() == form; });
    if (fw.hwnd != nullptr) {
      // With the pointer cleared, messages sent to the form while it is being destroyed get
      // default handling and no longer reach the model.
      SetWindowLongPtrW(fw.hwnd, GWLP_USERDATA, 0);
      DestroyWindow(fw.hwnd);  // its menu, tool tip and children go with it
    }
    for (auto& cw : fw.controls) {
      if (cw->images != nullptr) ImageList_Destroy(cw->images);
    }
    // Fonts and bitmaps are not destroyed with a window, so they are deleted here, after the
    // windows that used them.
    for (auto& [font, handle] : fw.fonts) DeleteObject(handle);
    if (fw.image != nullptr) DeleteObject(fw.image);
    windows_.erase(found);
  }

  // Gives the owner back its input before the modal window goes, so it becomes active again.
  void EndModal(Form& form) {
    for (auto loop = modal_.begin(); loop != modal_.end(); ++loop) {
      if (loop->form != &form) continue;
      for (HWND hwnd : loop->disabled) {
        FormWindow* owner = FindByHandle(hwnd);
        // The window may have been unloaded since, or the model may have disabled the form
        // meanwhile; neither is enabled here.
        if (owner != nullptr && owner->form->Enabled()) EnableWindow(hwnd, TRUE);
      }
      // Erasing invalidates the iterator, so the method returns at once.
      modal_.erase(loop);
      return;
    }
  }

  // ---- Model changes.

  void FormChanged(FormWindow& fw, Property property) {
    Form& form = *fw.form;
    switch (property) {
      case Property::Caption:
        SetWindowTextW(fw.hwnd, Widen(form.Caption()).c_str());
        break;
      case Property::Geometry:
        // The position is converted with the system DPI, as in FormLoaded, and the size is left
        // alone.
        SetWindowPos(fw.hwnd, nullptr, ToPixels(form.Left(), systemDpi_),
                     ToPixels(form.Top(), systemDpi_), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      case Property::Enabled:
        // A form enabled while a modal loop holds it stays disabled for now. EndModal asks the
        // model again and enables it then.
        EnableWindow(fw.hwnd, form.Enabled() && !DisabledByModal(fw.hwnd));
        break;
      case Property::Visible:
        ShowWindow(fw.hwnd, form.Shown() ? SW_SHOW : SW_HIDE);
        break;
      case Property::ZOrder:
        SetWindowPos(fw.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        BringWindowToTop(fw.hwnd);
        SetForegroundWindow(fw.hwnd);
        break;
      case Property::Focus:
        FocusActiveControl(fw);
        break;
      case Property::Picture:
        UpdateImage(fw);
        break;
      default:
        break;
    }
  }

  bool DisabledByModal(HWND hwnd) const {
    for (const auto& loop : modal_) {
      if (std::find(loop.disabled.begin(), loop.disabled.end(), hwnd) != loop.disabled.end())
        return true;
    }
    return false;
  }

  void ControlChanged(FormWindow& fw, ControlWindow& cw, Property property) {
    Control& control = *cw.control;
    switch (property) {
      case Property::Caption:
        if (control.Kind() == ControlKind::Label) {
          // A label repaints at once when its text is set: that waits for the events step.
          if (std::find(staleCaptions_.begin(), staleCaptions_.end(), &cw) ==
              staleCaptions_.end()) {
            // Listed once however often the caption changes; the flush reads the latest text from
            // the model.
            staleCaptions_.push_back(&cw);
          }
          break;
        }
        SetWindowTextW(cw.hwnd, Widen(forms::CaptionOf(control)).c_str());
        // PaintFrame draws the caption, so the frame has to be told to repaint.
        if (control.Kind() == ControlKind::Frame) InvalidateRect(cw.hwnd, nullptr, TRUE);
        break;
      case Property::Text:
        SetEditText(cw, static_cast<forms::TextBox&>(control).Text());
        break;
      case Property::SelStart: {
        const std::wstring text = WindowText(cw.hwnd);
        // The model counts code points and the edit box UTF-16 units. Equal start and end set the
        // caret without selecting text.
        const int units = UnitsFor(text, static_cast<forms::TextBox&>(control).SelStart());
        SendMessageW(cw.hwnd, EM_SETSEL, static_cast<WPARAM>(units), units);
        SendMessageW(cw.hwnd, EM_SCROLLCARET, 0, 0);
        break;
      }
      case Property::Value:
        SyncOptionButtons(fw);
        break;
      case Property::Visible:
        // Shows the control without activating it.
        ShowWindow(cw.hwnd, control.Visible() ? SW_SHOWNA : SW_HIDE);
        break;
      case Property::Enabled:
        EnableWindow(cw.hwnd, control.Enabled());
        break;
      case Property::Geometry:
        PlaceControl(fw, cw);
        break;
      case Property::Font:
        ApplyFont(fw, cw);
        break;
      case Property::ForeColor:
        // The colour is asked for only when the control paints, so a repaint is what makes it
        // visible.
        InvalidateRect(cw.hwnd, nullptr, TRUE);
        break;
      case Property::ToolTip:
        AddToolTip(fw, cw);
        break;
      default:
        break;
    }
  }

  // The native buttons check themselves; the model decides which one is selected.
  void SyncOptionButtons(FormWindow& fw) {
    for (const auto& cw : fw.controls) {
      if (cw->control->Kind() != ControlKind::OptionButton) continue;
      const bool selected = static_cast<const forms::OptionButton&>(*cw->control).Value();
      const bool checked = SendMessageW(cw->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
      // Writing only where the two differ avoids needless repaints. BM_SETCHECK does not send
      // BN_CLICKED, so this does not come back as a click.
      if (selected != checked) {
        SendMessageW(cw->hwnd, BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
      }
    }
  }

  void FocusActiveControl(FormWindow& fw) {
    Control* active = fw.form->ActiveControl();
    if (active == nullptr) return;
    const auto found = fw.byControl.find(active);
    // The check avoids a needless focus change. A control that has no window is skipped.
    if (found != fw.byControl.end() && GetFocus() != found->second->hwnd) {
      SetFocus(found->second->hwnd);
    }
  }

  // ---- Drawing.

  void UpdateImage(FormWindow& fw) {
    const forms::Image& picture = fw.form->Picture();
    // An empty picture removes the drawing, and the form goes back to its plain background.
    if (picture.width <= 0 || picture.height <= 0) {
      if (fw.image != nullptr) DeleteObject(std::exchange(fw.image, nullptr));
      InvalidateRect(fw.hwnd, nullptr, TRUE);
      return;
    }
    // The bitmap is reused while the size stays the same, so a redraw only copies pixels.
    if (fw.image == nullptr || fw.imageWidth != picture.width || fw.imageHeight != picture.height) {
      if (fw.image != nullptr) DeleteObject(fw.image);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(info.bmiHeader);
      info.bmiHeader.biWidth = picture.width;
      info.bmiHeader.biHeight = -picture.height;  // top-down rows, as the model keeps them
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      fw.image = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      fw.imageBits = static_cast<std::uint32_t*>(bits);
      fw.imageWidth = picture.width;
      fw.imageHeight = picture.height;
      // Image is null after a failure, so the form paints plainly and the next update tries to
      // create the bitmap again.
      if (fw.image == nullptr) return;
    }
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    // The second bound keeps the loop inside a pixel list shorter than width times height.
    for (std::size_t i = 0; i < count && i < picture.pixels.size(); ++i) {
      const forms::Rgb pixel = picture.pixels[i];
      // A 32-bit bitmap keeps red in the higher byte, the reverse of COLORREF: red 255, green 128,
      // blue 0 becomes 0x00FF8000.
      fw.imageBits[i] = (std::uint32_t{pixel.r} << 16) | (std::uint32_t{pixel.g} << 8) | pixel.b;
    }
    // The controls are redrawn as well, since transparent labels show the drawing behind them.
    RedrawWindow(fw.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  void PaintImage(FormWindow& fw) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(fw.hwnd, &paint);
    RECT client{};
    GetClientRect(fw.hwnd, &client);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, fw.image);
    if (fw.imageWidth == client.right && fw.imageHeight == client.bottom) {
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    } else {
      // The window's DPI changed since the image was drawn: scale it to the client area.
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, fw.imageWidth, fw.imageHeight,
                 SRCCOPY);
    }
    // The bitmap must be out of the device context before the context is deleted, and it could not
    // be deleted later while still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    EndPaint(fw.hwnd, &paint);
  }

  void PaintFrame(HWND hwnd) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(hwnd, &paint);
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    FormWindow* fw = FindByHandle(root);
    ControlWindow* cw = nullptr;
    if (fw != nullptr) {
      const auto found = fw->byHandle.find(hwnd);
      if (found != fw->byHandle.end()) cw = found->second;
    }
    // BeginPaint and EndPaint run even if no border is drawn, since they are what marks the area
    // as painted.
    if (cw != nullptr && static_cast<const forms::Frame&>(*cw->control).Border()) {
      RECT box{};
      GetClientRect(hwnd, &box);
      const std::wstring caption = Widen(forms::CaptionOf(*cw->control));
      const HGDIOBJ oldFont = SelectObject(dc, FontFor(*fw, cw->control->GetFont()));
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      // The caption sits on the box's top line, as a group box draws it.
      if (!caption.empty()) box.top += metrics.tmHeight / 2;
      DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
      if (!caption.empty()) {
        // The text is drawn on an opaque background, which covers the piece of the edge behind it.
        // With a text height of 16 the edge starts at 8, the middle of the caption.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        RECT text{MulDiv(8, static_cast<int>(fw->dpi), 96), 0, box.right, metrics.tmHeight};
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      }
      SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &paint);
  }

  // ---- Lookups.

  FormWindow* Find(const Form& form) const {
    const auto found = windows_.find(&form);
    return found == windows_.end() ? nullptr : found->second.get();
  }

  // Compares only the forms' own handles. For a control's handle take the root window first, as
  // IsOurs does.
  FormWindow* FindByHandle(HWND hwnd) const {
    for (const auto& [form, window] : windows_) {
      if (window->hwnd == hwnd) return window.get();
    }
    return nullptr;
  }

  bool IsOurs(HWND hwnd) const { return FindByHandle(GetAncestor(hwnd, GA_ROOT)) != nullptr; }

  HWND HandleOf(const Form* form) const {
    const FormWindow* fw = form != nullptr ? Find(*form) : nullptr;
    return fw != nullptr ? fw->hwnd : nullptr;
  }

  HWND FrontmostEnabledForm() const {
    // Walks the top-level windows from the front in z-order, so the first match is the frontmost
    // one.
    for (HWND hwnd = GetTopWindow(nullptr); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
      if (FindByHandle(hwnd) != nullptr && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
        return hwnd;
    }
    return nullptr;
  }

  Win32Options options_;
  UINT systemDpi_;
  HANDLE mutex_ = nullptr;
  bool prevInstance_ = false;
  bool comReady_ = false;
  // Once set it is not reset, so it ends nested modal loops and Run alike.
  bool ended_ = false;
  HWND echoing_ = nullptr;  // the box whose text the program is setting
  std::exception_ptr pending_;
  std::vector<ControlWindow*> staleCaptions_;  // labels whose new text is not shown yet
  LONGLONG lastEvents_ = 0;
  LONGLONG eventsInterval_ = 0;  // counter ticks between two runs of the queue
  // Owns the native side of each loaded form. The key is the form's address, so a form must be
  // unloaded before it is destroyed.
  std::map<const Form*, std::unique_ptr<FormWindow>> windows_;
  std::vector<ModalLoop> modal_;
  std::map<std::pair<std::string, int>, HICON> icons_;
  // Cursors from LoadCursorW are shared by the system and are not destroyed here, unlike the
  // icons.
  std::map<std::string, HCURSOR> cursors_;
};

}  // namespace

std::unique_ptr<forms::Backend> CreateWin32Backend(const Win32Options& options) {
  return std::make_unique<Win32Backend>(options);
}

}  // namespace tavrolin::win32

// The forms model on Win32: one top-level window per loaded form, one child
// window per control, frames as container windows. The model stays the
// authority on values, focus and selection; native notifications are turned
// into the model's user actions, and the model's changes come back here.
// This file: the back-end's life, the model's notices and the message loop.
#include "backend.h"

#include <objbase.h>

#include <algorithm>
#include <stdexcept>

#include "wide_text.h"

namespace tavrolin::win32 {

namespace {

// Runs the model's forms on native windows, with a FormWindow per loaded form in windows_. PumpOne
// and DoEvents fetch messages and Dispatch hands them on; the window procedures recover their
// object from data attached to the window and run its handler inside Guarded. An exception held in
// pending_ is thrown again by the loops, outside the window procedures. Shows and caption changes
// are queued, and CatchUp carries them out before messages are fetched. Setting ended_ stops every
// loop, and WakeUp makes a waiting one notice.
UINT SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// GetDpiForWindow exists from Windows 10 1607 on; older systems scale by the system DPI.
UINT WindowDpi(HWND hwnd, UINT fallback) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up once, at run time: linking to the function directly would keep the program from
  // starting on systems that lack it.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && hwnd != nullptr) {
    // Windows answers 0 for a handle that is not valid, and the fallback then applies.
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi != 0) return dpi;
  }
  return fallback;
}

}  // namespace

Win32Backend::Win32Backend(const Win32Options& options)
    : options_(options), systemDpi_(SystemDpi()) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  // Success also covers COM being already initialised on this thread, and each success needs its
  // CoUninitialize. The destructor goes by comReady_ for that.
  comReady_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  mutex_ = CreateMutexW(nullptr, FALSE, options_.instanceMutex.c_str());
  // The error code must be read straight after CreateMutexW, before another call can overwrite it.
  // The mutex is never owned; that it already exists is the whole signal.
  prevInstance_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  RegisterFrameClass();
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  // The frequency is in ticks per second: 10,000,000 gives an interval of 100,000 ticks.
  eventsInterval_ = frequency.QuadPart / 100;  // 10 ms
}

Win32Backend::~Win32Backend() {
  // DestroyFormWindow erases the entry, so the first one is a new one each time round.
  while (!windows_.empty()) {
    DestroyFormWindow(windows_.begin()->first);
  }
  // Icons go after the windows that may still be showing them.
  for (auto& [key, icon] : icons_) DestroyIcon(icon);
  if (mutex_ != nullptr) CloseHandle(mutex_);
  if (comReady_) CoUninitialize();
}

// ---- Told by the model.

void Win32Backend::FormLoaded(forms::Form& form) {
  if (windows_.count(&form) != 0) return;
  auto window = std::make_unique<FormWindow>(*this);
  FormWindow& fw = *window;
  fw.form = &form;
  fw.dpi = systemDpi_;
  // Entered before the native window is made, because messages arrive during its creation and the
  // cleanup below finds the form through this map. The reference stays good, as moving the pointer
  // does not move the object.
  windows_[&form] = std::move(window);
  try {
    const auto& design = form.Design();
    const std::wstring className = RegisterFormClass(form);
    fw.menuBar = BuildMenus(fw);
    const DWORD style = FormStyle(design);
    RECT rect{0, 0, ToPixels(design.clientWidth, fw.dpi), ToPixels(design.clientHeight, fw.dpi)};
    AdjustWindowRectEx(&rect, style, fw.menuBar != nullptr, kFormExStyle);
    // A form at 0, 0 counts as not placed, and Windows chooses the position.
    const bool placed = form.Left() != 0 || form.Top() != 0;
    fw.hwnd = MakeWindow(
        design.name.c_str(), kFormExStyle, className.c_str(), Widen(form.Caption()).c_str(), style,
        placed ? ToPixels(form.Left(), systemDpi_) : CW_USEDEFAULT,
        placed ? ToPixels(form.Top(), systemDpi_) : CW_USEDEFAULT, rect.right - rect.left,
        rect.bottom - rect.top, nullptr, fw.menuBar, options_.instance, &fw);
    // The monitor is known only once the window exists. If its DPI differs from the system's, the
    // size worked out above is wrong and is done again.
    const UINT dpi = WindowDpi(fw.hwnd, systemDpi_);
    if (dpi != fw.dpi) {
      fw.dpi = dpi;
      SizeClientArea(fw);
    }
    FixClientArea(fw);
    SetFormIcon(fw);
    fw.tooltip =
        MakeWindow("tool tip", WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                   WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT, fw.hwnd, nullptr, options_.instance, nullptr);
    CreateControls(fw);
  } catch (...) {
    // A half-made window is no window: the menu goes with it, or alone.
    if (fw.hwnd == nullptr && fw.menuBar != nullptr) DestroyMenu(fw.menuBar);
    DestroyFormWindow(&form);
    throw;
  }
  if (!form.Enabled()) EnableWindow(fw.hwnd, FALSE);
}

void Win32Backend::FormShown(forms::Form& form, forms::ShowMode mode) {
  FormWindow* fw = Find(form);
  if (fw == nullptr) return;
  if (mode == forms::ShowMode::Modal) {
    // A modal box stays above the window it interrupts.
    const HWND owner = GetActiveWindow();
    // Only a window of this program may become the owner, and never the form itself.
    if (owner != nullptr && owner != fw->hwnd && IsOurs(owner)) {
      SetWindowLongPtrW(fw->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
  }
  // A form shown twice before the next pump is queued once.
  if (std::find(pendingShows_.begin(), pendingShows_.end(), &form) == pendingShows_.end()) {
    pendingShows_.push_back(&form);
  }
}

void Win32Backend::ShowPendingWindows() {
  // The queue is emptied first, so a form shown by a handler during this loop waits for the next
  // round. One unloaded in the meantime is not found and is skipped.
  for (forms::Form* form : std::exchange(pendingShows_, {})) {
    FormWindow* fw = Find(*form);
    if (fw == nullptr) continue;
    ShowWindow(fw->hwnd, SW_SHOW);
    SetForegroundWindow(fw->hwnd);
    FocusActiveControl(*fw);
    // Paints at once instead of waiting until the message queue runs dry.
    UpdateWindow(fw->hwnd);
  }
}

void Win32Backend::FormUnloaded(forms::Form& form) {
  EndModal(form);
  DestroyFormWindow(&form);
  // The unload may have come from within a handler; the extra message lets the waiting loop return
  // and test whether its form is still there.
  WakeUp();
}

void Win32Backend::Changed(forms::Form& form, forms::Control* control, forms::Property property) {
  FormWindow* fw = Find(form);
  if (fw == nullptr) return;
  if (control == nullptr) {
    FormChanged(*fw, property);
    return;
  }
  const auto found = fw->byControl.find(control);
  if (found == fw->byControl.end()) return;
  found->second->Changed(property);
}

void Win32Backend::MarkCaptionStale(ControlWindow& cw) {
  // However often a caption changes between two pumps, the control is listed once and redrawn
  // once.
  if (std::find(staleCaptions_.begin(), staleCaptions_.end(), &cw) == staleCaptions_.end()) {
    staleCaptions_.push_back(&cw);
  }
}

void Win32Backend::FocusActiveControl(FormWindow& fw) {
  forms::Control* active = fw.form->ActiveControl();
  if (active == nullptr) return;
  const auto found = fw.byControl.find(active);
  // Setting the focus where it already is would send needless notifications.
  if (found != fw.byControl.end() && GetFocus() != found->second->Handle()) {
    SetFocus(found->second->Handle());
  }
}

void Win32Backend::DestroyFormWindow(const forms::Form* form) {
  const auto found = windows_.find(form);
  if (found == windows_.end()) return;
  FormWindow& fw = *found->second;
  // Both queues hold plain pointers that would dangle once the form is gone. This comes first,
  // while the control windows can still be asked for their owner.
  std::erase_if(staleCaptions_,
                [&](const ControlWindow* cw) { return &cw->Model().Owner() == form; });
  std::erase(pendingShows_, form);
  if (fw.hwnd != nullptr) {
    // With the pointer cleared, messages sent while the window is being destroyed get the default
    // handling and no longer reach the model.
    SetWindowLongPtrW(fw.hwnd, GWLP_USERDATA, 0);
    DestroyWindow(fw.hwnd);  // its menu, tool tip and children go with it
  }
  // Freed after the native windows, since ControlProc uses these objects until the last message of
  // each child. Fonts and the image follow for the same reason.
  fw.controls.clear();
  for (auto& [font, handle] : fw.fonts) DeleteObject(handle);
  if (fw.image != nullptr) DeleteObject(fw.image);
  // Last, because fw refers to the object that this frees.
  windows_.erase(found);
}

// Gives the owner back its input before the modal window goes, so it becomes active again.
void Win32Backend::EndModal(forms::Form& form) {
  for (auto loop = modal_.begin(); loop != modal_.end(); ++loop) {
    if (loop->form != &form) continue;
    for (HWND hwnd : loop->disabled) {
      FormWindow* owner = FindByHandle(hwnd);
      // A window closed in the meantime is not found, and a form that the model itself has
      // disabled stays disabled.
      if (owner != nullptr && owner->form->Enabled()) EnableWindow(hwnd, TRUE);
    }
    modal_.erase(loop);
    // The erase has made the iterator invalid, so the loop must not go on.
    return;
  }
}

bool Win32Backend::DisabledByModal(HWND hwnd) const {
  for (const auto& loop : modal_) {
    if (std::find(loop.disabled.begin(), loop.disabled.end(), hwnd) != loop.disabled.end())
      return true;
  }
  return false;
}

// ---- The event loop.

// A scan calls this every few microseconds; running the queue (and repainting
// the labels) more often than a person can see or click only slows it down.
void Win32Backend::DoEvents() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  if (now.QuadPart - lastEvents_ < eventsInterval_) {
    // Even when the queue is not run, an error kept from an earlier handler comes out here.
    RethrowPending();
    return;
  }
  lastEvents_ = now.QuadPart;
  CatchUp();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Taking WM_QUIT off the queue uses it up, so the flag carries the news to the outer loops.
      ended_ = true;
      break;
    }
    Dispatch(msg);
  }
  RethrowPending();
}

void Win32Backend::RunModal(forms::Form& form) {
  std::vector<HWND> disabled;
  const FormWindow* fw = Find(form);
  for (auto& [other, window] : windows_) {
    // Only windows that were enabled are recorded. If A opens B and B opens C, C disables just B;
    // closing C gives B its input back while A stays disabled for B.
    if (window.get() != fw && IsWindowEnabled(window->hwnd)) {
      EnableWindow(window->hwnd, FALSE);
      disabled.push_back(window->hwnd);
    }
  }
  // Recorded before the loop starts, so that EndModal finds the entry when a handler unloads the
  // form.
  modal_.push_back({&form, std::move(disabled)});
  try {
    while (!ended_ && Find(form) != nullptr) {
      if (!PumpOne()) break;
      RethrowPending();
    }
  } catch (...) {
    EndModal(form);
    throw;
  }
  // Does nothing when FormUnloaded has already ended this modal state; it matters when the loop
  // stops for another reason.
  EndModal(form);
}

void Win32Backend::Run() {
  while (!ended_ && !windows_.empty()) {
    if (!PumpOne()) break;
    RethrowPending();
  }
}

void Win32Backend::End() {
  ended_ = true;
  WakeUp();
}

void Win32Backend::RethrowPending() {
  // Cleared before it is thrown, so the same error does not come up twice.
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

void Win32Backend::CatchUp() {
  // Captions first, so that a window appears with its current texts.
  FlushCaptions();
  ShowPendingWindows();
}

void Win32Backend::FlushCaptions() {
  for (ControlWindow* cw : std::exchange(staleCaptions_, {})) cw->ShowCaption();
}

// WM_NULL has no effect of its own but makes GetMessageW return. It goes to the calling thread, so
// this has to be called on the one that runs the loop.
void Win32Backend::WakeUp() { PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); }

bool Win32Backend::PumpOne() {
  // Must come before the wait, or a queued window would stay hidden until some other message
  // arrived.
  CatchUp();
  MSG msg;
  const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  // 0 is WM_QUIT and -1 an error; both end the program's loops.
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  Dispatch(msg);
  return true;
}

void Win32Backend::Dispatch(MSG& msg) {
  const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  FormWindow* fw = root != nullptr ? FindByHandle(root) : nullptr;
  if (fw != nullptr) {
    // A negative key state means the key is down. Tab has to be caught before IsDialogMessageW,
    // which would move the focus in z-order.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 &&
        GetKeyState(VK_MENU) >= 0) {
      Guarded([&] {
        MoveFocusByTab(*fw, GetKeyState(VK_SHIFT) < 0);
        return true;
      });
      return;
    }
    // When this returns true the message has already been translated and dispatched, and doing it
    // again would deliver it twice.
    if (IsDialogMessageW(root, &msg)) return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// Tab and Shift+Tab follow the model's tab order, whatever the windows' z-order.
// Into a group of option buttons Tab goes to the selected one only: focusing
// another would select it.
void Win32Backend::MoveFocusByTab(FormWindow& fw, bool backwards) {
  const auto tabOrder = fw.form->TabOrder();
  const auto groupHasSelection = [&](const forms::Control* option) {
    return std::any_of(tabOrder.begin(), tabOrder.end(), [&](const forms::Control* other) {
      return other->Kind() == forms::ControlKind::OptionButton &&
             other->Container() == option->Container() &&
             static_cast<const forms::OptionButton*>(other)->Value();
    });
  };
  std::vector<forms::Control*> order;
  for (forms::Control* control : tabOrder) {
    if (!control->CanFocus()) continue;
    // In a group with nothing selected every option button stays a stop, or Tab could not reach
    // the group.
    if (control->Kind() == forms::ControlKind::OptionButton &&
        !static_cast<const forms::OptionButton*>(control)->Value() && groupHasSelection(control)) {
      continue;
    }
    order.push_back(control);
  }
  if (order.empty()) return;
  const auto current = std::find(order.begin(), order.end(), fw.form->ActiveControl());
  std::size_t next = 0;
  if (current != order.end()) {
    const std::size_t at = static_cast<std::size_t>(current - order.begin());
    // Adding the size first keeps the unsigned subtraction from wrapping: with three stops, back
    // from 0 is (0 + 3 - 1) % 3 = 2, and forward from 2 is 0.
    next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  } else if (backwards) {
    // When the active control is not among the stops, Tab starts at the first and Shift+Tab at the
    // last.
    next = order.size() - 1;
  }
  fw.form->UserFocus(*order[next]);
  SyncOptionButtons(fw);
}

// ---- Window procedures.

LRESULT CALLBACK Win32Backend::FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // Creation passes the FormWindow along; messages that come before this one find no pointer and
    // get the default handling.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* fw = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (fw == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Handlers run during creation, before FormLoaded has the handle from MakeWindow, so it is
  // filled in here.
  if (fw->hwnd == nullptr) fw->hwnd = hwnd;
  LRESULT result = 0;
  // Taken before the handler runs, which may unload the form; fw is not used after that.
  Win32Backend& backend = fw->backend;
  if (backend.Guarded(
          [&] { return backend.OnFormMessage(*fw, message, wParam, lParam, result); })) {
    return result;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Backend::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
  auto* cw = reinterpret_cast<ControlWindow*>(data);
  if (message == WM_NCDESTROY) {
    // This is the last message a window gets, so the subclass is removed here and the object
    // behind it can be freed afterwards.
    RemoveWindowSubclass(hwnd, ControlProc, kSubclassId);
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  if (cw == nullptr) return DefSubclassProc(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  if (cw->Backend().Guarded([&] { return cw->Message(message, wParam, lParam, result); })) {
    return result;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

bool Win32Backend::OnFormMessage(FormWindow& fw, UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      const auto controlHwnd = reinterpret_cast<HWND>(lParam);
      if (controlHwnd == nullptr) {
        // Without a control handle, a high word of 0 marks a menu choice, and the low word is its
        // ID.
        if (HIWORD(wParam) == 0) {
          const auto menu = fw.menus.find(LOWORD(wParam));
          if (menu != fw.menus.end()) fw.form->UserMenu(*menu->second);
        }
        return true;  // IDOK / IDCANCEL from dialog keys mean nothing here
      }
      if (ControlWindow* cw = fw.WindowOf(controlHwnd)) cw->Command(HIWORD(wParam));
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      ControlWindow* cw = fw.WindowOf(reinterpret_cast<HWND>(lParam));
      return cw != nullptr && cw->Colours(reinterpret_cast<HDC>(wParam), result);
    }
    case WM_SETCURSOR: {
      const ControlWindow* cw = fw.WindowOf(reinterpret_cast<HWND>(wParam));
      // Over borders and scroll bars, and for controls without a pointer of their own, Windows
      // picks the cursor.
      if (cw == nullptr || LOWORD(lParam) != HTCLIENT) return false;
      const std::string& pointer = cw->Model().Design().mousePointer;
      if (pointer.empty()) return false;
      SetCursor(CursorNamed(pointer));
      result = TRUE;
      return true;
    }
    // Windows uses the low four bits of wParam itself, so they are masked off before comparing.
    // Claiming the message swallows the close command.
    case WM_SYSCOMMAND:
      // Without a control box there is no way to close the window.
      return (wParam & 0xFFF0) == SC_CLOSE && !fw.form->Design().controlBox;
    case WM_CLOSE:
      if (fw.form->Design().controlBox) fw.form->UserClose();
      // Claimed either way: the default handling would destroy the window without the model's
      // consent.
      return true;
    case WM_LBUTTONUP:
      fw.form->UserClickBackground();
      return true;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && fw.form->ActiveControl() != nullptr) {
        // The default handling would put the focus on the form window itself instead of the active
        // control.
        FocusActiveControl(fw);
        return true;
      }
      return false;
    case WM_ERASEBKGND:
      if (fw.image == nullptr) return false;
      // The background is reported as erased, since PaintImage does the drawing and erasing first
      // would flicker.
      result = 1;
      return true;
    case WM_PAINT:
      if (fw.image == nullptr) return false;
      PaintImage(fw);
      return true;
    case WM_DPICHANGED: {
      // Stored before the window is resized, so that messages sent by the move already see the new
      // DPI.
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

// ---- Lookups.

FormWindow* Win32Backend::Find(const forms::Form& form) const {
  const auto found = windows_.find(&form);
  return found == windows_.end() ? nullptr : found->second.get();
}

FormWindow* Win32Backend::FindByHandle(HWND hwnd) const {
  for (const auto& [form, window] : windows_) {
    if (window->hwnd == hwnd) return window.get();
  }
  return nullptr;
}

bool Win32Backend::IsOurs(HWND hwnd) const {
  return FindByHandle(GetAncestor(hwnd, GA_ROOT)) != nullptr;
}

HWND Win32Backend::HandleOf(const forms::Form* form) const {
  const FormWindow* fw = form != nullptr ? Find(*form) : nullptr;
  return fw != nullptr ? fw->hwnd : nullptr;
}

HWND Win32Backend::FrontmostEnabledForm() const {
  // Walks the top-level windows from front to back, so the first match is the frontmost.
  for (HWND hwnd = GetTopWindow(nullptr); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
    if (FindByHandle(hwnd) != nullptr && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
      return hwnd;
  }
  return nullptr;
}

std::unique_ptr<forms::Backend> CreateWin32Backend(const Win32Options& options) {
  return std::make_unique<Win32Backend>(options);
}

}  // namespace tavrolin::win32

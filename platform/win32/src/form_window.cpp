// A form's top-level window: its class, its menu bar, its size, and the
// control windows inside it.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "backend.h"
#include "wide_text.h"

namespace tavrolin::win32 {

// Builds a form's top-level window piece by piece: style, window class, menu bar, client size,
// icon and control windows, and later applies model changes to it. Control and menu IDs are
// computed from the order in the model, so creation and later lookups agree without a stored table
// of names. CreateControls fills the form's lookup maps, and Relayout goes through the same
// control windows when the DPI changes. Failures to register a class or make a window are thrown
// as exceptions.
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

HWND MakeWindow(const char* what, DWORD exStyle, const wchar_t* className, const wchar_t* caption,
                DWORD style, int left, int top, int width, int height, HWND parent, HMENU menuOrId,
                HINSTANCE instance, void* parameter) {
  const HWND hwnd = CreateWindowExW(exStyle, className, caption, style, left, top, width, height,
                                    parent, menuOrId, instance, parameter);
  if (hwnd == nullptr) {
    throw std::runtime_error(std::string("CreateWindowExW failed for ") + what + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  return hwnd;
}

void RegisterWindowClass(const WNDCLASSEXW& windowClass) {
  // A class that is already registered is accepted, so the same form name can be registered again.
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW failed for " + Narrow(windowClass.lpszClassName) +
                             " (error " + std::to_string(GetLastError()) + ")");
  }
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One extra character leaves room for the terminator; the text is then cut to what was really
  // copied. For "OK" the buffer holds 3 characters and the result 2.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

namespace {

// The commands of the menu bar, in its order: items that open no menu of their own.
void CollectCommands(const forms::Menu& menu, std::vector<const forms::Menu*>& commands) {
  // Separators take no place in the numbering, and a menu with items contributes only the commands
  // below it.
  if (menu.Separator()) return;
  if (menu.Items().empty()) {
    commands.push_back(&menu);
    return;
  }
  for (const forms::Menu* item : menu.Items()) CollectCommands(*item, commands);
}

}  // namespace

std::wstring FormClassName(const forms::Form& form) { return L"Tavrolin_" + Widen(form.Name()); }

// The ID is the control's index in the form's list plus kFirstControlId, so the third control gets
// kFirstControlId + 2. Zero means that no control has this name.
int ControlId(const forms::Form& form, const std::string& qualifiedName) {
  const auto& controls = form.Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i]->QualifiedName() == qualifiedName) {
      return kFirstControlId + static_cast<int>(i);
    }
  }
  return 0;
}

// For a File menu with Open, a separator and Exit, followed by a Help entry without items, Open
// gets kFirstMenuId, Exit the next ID and Help the one after. Zero stands for a name that is not a
// command. The first match counts, so command names have to be unique within a form.
int MenuId(const forms::Form& form, const std::string& name) {
  std::vector<const forms::Menu*> commands;
  for (const forms::Menu* top : form.MenuBar()) CollectCommands(*top, commands);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i]->Name() == name) return kFirstMenuId + static_cast<int>(i);
  }
  return 0;
}

std::wstring Win32Backend::RegisterFormClass(const forms::Form& form) {
  std::wstring className = FormClassName(form);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = FormProc;
  windowClass.hInstance = options_.instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index is passed in place of a brush, and Windows requires 1 to be added to it.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className.c_str();
  RegisterWindowClass(windowClass);
  return className;
}

void Win32Backend::RegisterFrameClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = FrameProc;
  windowClass.hInstance = options_.instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFrameClass;
  RegisterWindowClass(windowClass);
}

void Win32Backend::MenuChanged(forms::Form& form, forms::Menu& menu) {
  FormWindow* fw = Find(form);
  const int id = MenuId(form, menu.Name());
  // Separators and menus that open a submenu have no ID and so end here.
  if (fw == nullptr || fw->menuBar == nullptr || id == 0) return;
  // Searching by command also reaches items inside submenus. Only the check mark is brought up to
  // date.
  CheckMenuItem(fw->menuBar, static_cast<UINT>(id),
                MF_BYCOMMAND | (menu.Checked() ? MF_CHECKED : MF_UNCHECKED));
}

HMENU Win32Backend::BuildMenus(FormWindow& fw) {
  const auto bar = fw.form->MenuBar();
  // Without a menu bar the handle stays null, which SizeClientArea reads as no menu height to add.
  if (bar.empty()) return nullptr;
  const HMENU menuBar = CreateMenu();
  for (forms::Menu* top : bar) AppendMenuItem(fw, menuBar, *top);
  return menuBar;
}

void Win32Backend::AppendMenuItem(FormWindow& fw, HMENU parent, forms::Menu& menu) {
  if (menu.Separator()) {
    AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
    return;
  }
  const std::wstring caption = Widen(menu.Caption());
  const UINT state = menu.Enabled() ? MF_ENABLED : MF_GRAYED;
  if (!menu.Items().empty()) {
    const HMENU popup = CreatePopupMenu();
    // The submenu is filled before it is attached. Once attached it belongs to its parent and is
    // destroyed with it.
    for (forms::Menu* item : menu.Items()) AppendMenuItem(fw, popup, *item);
    AppendMenuW(parent, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(popup),
                caption.c_str());
    return;
  }
  const auto id = static_cast<UINT>(MenuId(*fw.form, menu.Name()));
  // Maps the ID back to its model menu, for commands that arrive with nothing but the number.
  fw.menus[id] = &menu;
  AppendMenuW(parent, MF_STRING | state | (menu.Checked() ? MF_CHECKED : MF_UNCHECKED), id,
              caption.c_str());
}

void Win32Backend::SizeClientArea(FormWindow& fw) {
  const auto& design = fw.form->Design();
  RECT rect{0, 0, ToPixels(design.clientWidth, fw.dpi), ToPixels(design.clientHeight, fw.dpi)};
  AdjustWindowRectEx(&rect, FormStyle(design), fw.menuBar != nullptr, kFormExStyle);
  // The rectangle's left and top turn negative when the borders are added, so the outer size is
  // the difference of the edges. The position is left alone.
  SetWindowPos(fw.hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// AdjustWindowRectEx assumes a one-line menu bar; correct by what the window really got.
void Win32Backend::FixClientArea(FormWindow& fw) {
  const auto& design = fw.form->Design();
  RECT client{};
  RECT outer{};
  GetClientRect(fw.hwnd, &client);
  GetWindowRect(fw.hwnd, &outer);
  // If the design asks for 3600 twips of height at 96 DPI, that is 240 pixels. Should the menu bar
  // wrap and leave only 220, the outer height grows by the missing 20. A client area that is too
  // large gives a negative difference and shrinks the window.
  const int extraWidth = ToPixels(design.clientWidth, fw.dpi) - client.right;
  const int extraHeight = ToPixels(design.clientHeight, fw.dpi) - client.bottom;
  if (extraWidth != 0 || extraHeight != 0) {
    SetWindowPos(fw.hwnd, nullptr, 0, 0, outer.right - outer.left + extraWidth,
                 outer.bottom - outer.top + extraHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Win32Backend::SetFormIcon(FormWindow& fw) {
  const std::string& icon = fw.form->Design().icon;
  if (icon.empty()) return;
  const HICON big = IconNamed(icon, GetSystemMetrics(SM_CXICON));
  const HICON smallIcon = IconNamed(icon, GetSystemMetrics(SM_CXSMICON));
  // The window only borrows the icon, which stays in the back-end's cache. A size that could not
  // be loaded leaves that icon as it was.
  if (big != nullptr) SendMessageW(fw.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (smallIcon != nullptr) {
    SendMessageW(fw.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  }
}

namespace {

std::unique_ptr<ControlWindow> NewControlWindow(Win32Backend& backend, FormWindow& fw,
                                                forms::Control& control) {
  switch (control.Kind()) {
    case forms::ControlKind::Label:
      return NewLabelWindow(backend, fw, control);
    case forms::ControlKind::CommandButton:
      return NewCommandButtonWindow(backend, fw, control);
    case forms::ControlKind::TextBox:
      return NewTextBoxWindow(backend, fw, control);
    case forms::ControlKind::OptionButton:
      return NewOptionButtonWindow(backend, fw, control);
    case forms::ControlKind::Frame:
      return NewFrameWindow(backend, fw, control);
  }
  throw std::logic_error("a control of no known kind");
}

}  // namespace

void Win32Backend::CreateControls(FormWindow& fw) {
  const auto& controls = fw.form->Controls();
  // Containers first, outer ones before inner ones, so every child finds its parent.
  std::vector<forms::Control*> order;
  std::vector<forms::Control*> frames;
  for (const auto& control : controls) {
    (control->Kind() == forms::ControlKind::Frame ? frames : order).push_back(control.get());
  }
  std::vector<forms::Control*> sortedFrames;
  while (!frames.empty()) {
    // Each pass moves forward the frames that lie directly on the form or in a frame sorted by an
    // earlier pass. With inner frame B listed before its container A, the first pass takes A and
    // the second B. The stable partition keeps the design order among frames of the same pass.
    const auto ready =
        std::stable_partition(frames.begin(), frames.end(), [&](forms::Control* frame) {
          forms::Control* container = frame->Container();
          return container == nullptr || std::find(sortedFrames.begin(), sortedFrames.end(),
                                                   container) != sortedFrames.end();
        });
    if (ready == frames.begin()) break;  // a cycle cannot be shown; leave those out
    sortedFrames.insert(sortedFrames.end(), frames.begin(), ready);
    frames.erase(frames.begin(), ready);
  }
  order.insert(order.begin(), sortedFrames.begin(), sortedFrames.end());
  for (forms::Control* control : order) {
    // The form is the parent unless the container has a window of its own. That also catches
    // controls inside a frame that was left out above.
    HWND parent = fw.hwnd;
    if (forms::Control* container = control->Container()) {
      const auto found = fw.byControl.find(container);
      if (found != fw.byControl.end()) parent = found->second->Handle();
    }
    auto window = NewControlWindow(*this, fw, *control);
    ControlWindow& cw = *window;
    cw.Create(parent, ControlId(*fw.form, control->QualifiedName()));
    // Both maps hold plain pointers into fw.controls, which owns the objects. Moving the owning
    // pointer does not move the object, so cw stays valid.
    fw.byControl[control] = &cw;
    fw.byHandle[cw.Handle()] = &cw;
    fw.controls.push_back(std::move(window));
    // This comes after the maps are filled, so that messages sent during initialisation can
    // already find the control by its handle.
    cw.Initialise();
  }
  // The first control of the design lies on top, as in the designer.
  for (const auto& control : controls) {
    const auto found = fw.byControl.find(control.get());
    if (found != fw.byControl.end()) {
      // Sending each window to the bottom in design order puts it below those before it: A, B, C
      // end up with A on top and C lowest.
      SetWindowPos(found->second->Handle(), HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
}

void Win32Backend::Relayout(FormWindow& fw) {
  // The cached fonts were made for the old DPI. Emptying the cache makes each Restyle fetch a new
  // one, so fw.dpi must hold the new value before this call.
  for (auto& [font, handle] : fw.fonts) DeleteObject(handle);
  fw.fonts.clear();
  for (const auto& cw : fw.controls) cw->Restyle();
  // Menu bar and borders may have changed size with the DPI, so the client area is measured again.
  FixClientArea(fw);
  RedrawWindow(fw.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Backend::FormChanged(FormWindow& fw, forms::Property property) {
  forms::Form& form = *fw.form;
  switch (property) {
    case forms::Property::Caption:
      SetWindowTextW(fw.hwnd, Widen(form.Caption()).c_str());
      break;
    case forms::Property::Geometry:
      // The position on the screen is converted with the system DPI, not the window's own, and the
      // size is not touched.
      SetWindowPos(fw.hwnd, nullptr, ToPixels(form.Left(), systemDpi_),
                   ToPixels(form.Top(), systemDpi_), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case forms::Property::Enabled:
      // While a modal form holds this window disabled, enabling it in the model does not open it
      // to input.
      EnableWindow(fw.hwnd, form.Enabled() && !DisabledByModal(fw.hwnd));
      break;
    case forms::Property::Visible:
      ShowWindow(fw.hwnd, form.Shown() ? SW_SHOW : SW_HIDE);
      break;
    case forms::Property::ZOrder:
      SetWindowPos(fw.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      BringWindowToTop(fw.hwnd);
      SetForegroundWindow(fw.hwnd);
      break;
    case forms::Property::Focus:
      FocusActiveControl(fw);
      break;
    case forms::Property::Picture:
      UpdateImage(fw);
      break;
    default:
      break;
  }
}

}  // namespace tavrolin::win32

// What every control window shares: its making, the focus, and the
// properties every kind has (visibility, enabled state, place, font, tool tip).
#include "backend.h"
#include "wide_text.h"

namespace tavrolin::win32 {

// Builds a control's native window from the model's state, then carries later model changes to it
// and the user's focus and clicks back to the model. Create has to come before Initialise, because
// subclassing, font and tool tip need the window handle. Both have to run after construction, as
// they call virtual functions of the derived kind. The model's twips become pixels here, at the
// form's DPI.
void ControlWindow::Create(HWND parent, int id) {
  const NativeClass native = Class();
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | native.style;
  if (control_.Visible()) style |= WS_VISIBLE;
  if (!control_.Enabled()) style |= WS_DISABLED;
  const auto& geometry = control_.GetGeometry();
  const std::string what = control_.Owner().Name() + "." + control_.QualifiedName();
  hwnd_ = MakeWindow(
      what.c_str(), native.exStyle, native.name, Widen(forms::CaptionOf(control_)).c_str(), style,
      ToPixels(geometry.left, form_.dpi), ToPixels(geometry.top, form_.dpi),
      ToPixels(geometry.width, form_.dpi), ToPixels(geometry.height, form_.dpi), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), backend_.Instance(), nullptr);
}

void ControlWindow::Initialise() {
  if (Subclassed()) {
    SetWindowSubclass(hwnd_, Win32Backend::ControlProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
  }
  ApplyFont();
  Created();
  if (!control_.ToolTipText().empty()) AddToolTip();
}

bool ControlWindow::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_SETFOCUS) return false;
  // The window's own focus handling runs first and its result is passed on; returning true below
  // reports the message as done.
  result = DefSubclassProc(hwnd_, message, wParam, lParam);
  forms::Form& form = control_.Owner();
  // A control the model already holds as active is not reported again as the user's choice.
  if (form.ActiveControl() != &control_ && control_.CanFocus()) {
    form.UserFocus(control_);
    if (FormWindow* fw = backend_.Find(form)) SyncOptionButtons(*fw);
  }
  return true;
}

void ControlWindow::Changed(forms::Property property) {
  switch (property) {
    case forms::Property::Caption:
      ShowCaption();
      break;
    case forms::Property::Visible:
      ShowWindow(hwnd_, control_.Visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case forms::Property::Enabled:
      EnableWindow(hwnd_, control_.Enabled());
      break;
    case forms::Property::Geometry:
      Place();
      break;
    case forms::Property::Font:
      ApplyFont();
      break;
    case forms::Property::ForeColor:
      InvalidateRect(hwnd_, nullptr, TRUE);
      break;
    case forms::Property::ToolTip:
      AddToolTip();
      break;
    default:
      break;
  }
}

void ControlWindow::ShowCaption() {
  SetWindowTextW(hwnd_, Widen(forms::CaptionOf(control_)).c_str());
}

void ControlWindow::Restyle() {
  Place();
  ApplyFont();
}

void ControlWindow::UserClicked() {
  control_.Owner().UserClick(control_);
  SyncOptionButtons(form_);
}

// The handle belongs to the form's font cache, so the control does not delete it.
void ControlWindow::ApplyFont() {
  SendMessageW(hwnd_, WM_SETFONT,
               reinterpret_cast<WPARAM>(backend_.FontFor(form_, control_.GetFont())), TRUE);
}

void ControlWindow::AddToolTip() {
  if (form_.tooltip == nullptr) return;
  std::wstring text = Widen(control_.ToolTipText());
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = form_.hwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = text.data();
  // Removing the tool first lets one path add, replace and clear: with an empty text it is removed
  // and not added again.
  SendMessageW(form_.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (!text.empty()) SendMessageW(form_.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The position is relative to the parent window: a left of 720 twips is 48 pixels at 96 DPI and 72
// at 144.
void ControlWindow::Place() {
  const auto& geometry = control_.GetGeometry();
  MoveWindow(hwnd_, ToPixels(geometry.left, form_.dpi), ToPixels(geometry.top, form_.dpi),
             ToPixels(geometry.width, form_.dpi), ToPixels(geometry.height, form_.dpi), TRUE);
}

}  // namespace tavrolin::win32

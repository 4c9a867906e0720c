// Frames: container windows of a class of their own, drawn as a group box
// (or not at all without a border), passing their children's notifications
// on to the form.
#include "backend.h"
#include "wide_text.h"

namespace tavrolin::win32 {

const wchar_t kFrameClass[] = L"TavrolinFrame";

namespace {

class FrameWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  void Changed(forms::Property property) override {
    ControlWindow::Changed(property);
    if (property == forms::Property::Caption) InvalidateRect(hwnd_, nullptr, TRUE);
  }

  void Paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(hwnd_, &paint);
    if (static_cast<const forms::Frame&>(control_).Border()) DrawBox(dc);
    EndPaint(hwnd_, &paint);
  }

 protected:
  NativeClass Class() const override { return {kFrameClass, 0, WS_EX_CONTROLPARENT}; }
  bool Subclassed() const override { return false; }

 private:
  void DrawBox(HDC dc) {
    RECT box{};
    GetClientRect(hwnd_, &box);
    const std::wstring caption = Widen(forms::CaptionOf(control_));
    const HGDIOBJ oldFont = SelectObject(dc, backend_.FontFor(form_, control_.GetFont()));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The caption sits on the box's top line, as a group box draws it.
    if (!caption.empty()) box.top += metrics.tmHeight / 2;
    DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
    if (!caption.empty()) {
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      RECT text{MulDiv(8, static_cast<int>(form_.dpi), 96), 0, box.right, metrics.tmHeight};
      DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
  }
};

}  // namespace

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      // The form handles its controls' notifications wherever they sit.
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      // Frames stand only in our forms, whose windows keep their FormWindow.
      auto* fw = reinterpret_cast<FormWindow*>(
          GetWindowLongPtrW(GetAncestor(hwnd, GA_ROOT), GWLP_USERDATA));
      auto* frame = fw != nullptr ? dynamic_cast<FrameWindow*>(fw->WindowOf(hwnd)) : nullptr;
      if (frame == nullptr) break;
      fw->backend.Guarded([&] {
        frame->Paint();
        return true;
      });
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::unique_ptr<ControlWindow> NewFrameWindow(Win32Backend& backend, FormWindow& form,
                                              forms::Control& control) {
  return std::make_unique<FrameWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

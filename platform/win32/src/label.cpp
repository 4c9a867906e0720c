// Labels: static text that can be clicked, in its own colours, over the
// form's background or through to its drawing.
#include "backend.h"

#include <cmath>
#include <string>

#include "wide_text.h"

namespace tavrolin::win32 {
namespace {

COLORREF ToColorRef(forms::Rgb color) { return RGB(color.r, color.g, color.b); }

struct TextSize {
  SIZE extent{};
  int lineHeight = 0;
};

TextSize Measure(HDC dc, HFONT font, const std::wstring& text) {
  const HGDIOBJ old = SelectObject(dc, font);
  TextSize size;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size.extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  size.lineHeight = metrics.tmHeight;
  SelectObject(dc, old);
  return size;
}

class LabelWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  void Command(WORD code) override {
    if (code == STN_CLICKED) UserClicked();
  }

  bool Colours(HDC dc, LRESULT& result) override {
    SetTextColor(
        dc, label().ForeColor() ? ToColorRef(*label().ForeColor()) : GetSysColor(COLOR_BTNTEXT));
    if (label().Transparent()) {
      SetBkMode(dc, TRANSPARENT);
      result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    } else {
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return true;
  }

  void Changed(forms::Property property) override {
    // A label repaints at once when its text is set: that waits for the events step.
    if (property == forms::Property::Caption) {
      backend_.MarkCaptionStale(*this);
      return;
    }
    ControlWindow::Changed(property);
    if (property == forms::Property::Font || property == forms::Property::Geometry) FitCaption();
  }

  void ShowCaption() override {
    ControlWindow::ShowCaption();
    FitCaption();
  }

  void Restyle() override {
    ControlWindow::Restyle();
    FitCaption();
  }

 protected:
  NativeClass Class() const override {
    DWORD style = SS_NOTIFY | SS_NOPREFIX | WS_GROUP;
    switch (label().GetAlignment()) {
      case forms::Alignment::Left:
        style |= SS_LEFT;
        break;
      case forms::Alignment::Right:
        style |= SS_RIGHT;
        break;
      case forms::Alignment::Center:
        style |= SS_CENTER;
        break;
    }
    return {L"STATIC", style, label().Transparent() ? DWORD{WS_EX_TRANSPARENT} : DWORD{0}};
  }

  void Created() override { FitCaption(); }

 private:
  const forms::Label& label() const { return static_cast<const forms::Label&>(control_); }

  // A label one line high shows its whole caption on that line: where the
  // fonts met (a Japanese face, or its substitute) make the caption wider
  // than the label, the label takes its font a pixel smaller at a time until
  // the caption fits, rather than wrap it and hide what goes below.
  void FitCaption() {
    const forms::Font& font = control_.GetFont();
    const std::wstring caption = Widen(forms::CaptionOf(control_));
    if (font.name.empty() || caption.empty() ||
        caption.find_first_of(L"\r\n") != std::wstring::npos)
      return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    const HDC dc = GetDC(hwnd_);
    HFONT chosen = backend_.FontFor(form_, font);
    TextSize size = Measure(dc, chosen, caption);
    const bool oneLineHigh = client.bottom < 2 * size.lineHeight;
    int pixels = static_cast<int>(std::lround(font.size * form_.dpi / 72.0));
    forms::Font smaller = font;
    while (oneLineHigh && size.extent.cx > client.right && pixels > 1) {
      --pixels;
      smaller.size = pixels * 72.0 / form_.dpi;
      chosen = backend_.FontFor(form_, smaller);
      size = Measure(dc, chosen, caption);
    }
    ReleaseDC(hwnd_, dc);
    if (reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)) != chosen) {
      SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
    }
  }
};

}  // namespace

std::unique_ptr<ControlWindow> NewLabelWindow(Win32Backend& backend, FormWindow& form,
                                              forms::Control& control) {
  return std::make_unique<LabelWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

// Labels: static text that can be clicked, in its own colours, over the
// form's background or through to its drawing.
#include "backend.h"

namespace tavrolin::win32 {
namespace {

COLORREF ToColorRef(forms::Rgb color) { return RGB(color.r, color.g, color.b); }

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

 private:
  const forms::Label& label() const { return static_cast<const forms::Label&>(control_); }
};

}  // namespace

std::unique_ptr<ControlWindow> NewLabelWindow(Win32Backend& backend, FormWindow& form,
                                              forms::Control& control) {
  return std::make_unique<LabelWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

// Option buttons: the model decides which one of a group is selected; the
// native buttons are kept in step with it.
#include "backend.h"

namespace tavrolin::win32 {
namespace {

const forms::OptionButton& Option(const forms::Control& control) {
  return static_cast<const forms::OptionButton&>(control);
}

class OptionButtonWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  void Command(WORD code) override {
    if (code == BN_CLICKED) UserClicked();
  }

  void Changed(forms::Property property) override {
    if (property == forms::Property::Value) {
      SyncOptionButtons(form_);
      return;
    }
    ControlWindow::Changed(property);
  }

 protected:
  NativeClass Class() const override {
    DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP;
    if (Option(control_).Graphical()) style |= BS_PUSHLIKE;
    return {L"BUTTON", style, 0};
  }
  void Created() override {
    SendMessageW(hwnd_, BM_SETCHECK, Option(control_).Value() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
};

}  // namespace

void SyncOptionButtons(FormWindow& fw) {
  for (const auto& cw : fw.controls) {
    if (cw->Model().Kind() != forms::ControlKind::OptionButton) continue;
    const bool selected = Option(cw->Model()).Value();
    const bool checked = SendMessageW(cw->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (selected != checked) {
      SendMessageW(cw->Handle(), BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

std::unique_ptr<ControlWindow> NewOptionButtonWindow(Win32Backend& backend, FormWindow& form,
                                                     forms::Control& control) {
  return std::make_unique<OptionButtonWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

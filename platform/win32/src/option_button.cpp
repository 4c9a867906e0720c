// Option buttons: the model decides which one of a group is selected; the
// native buttons are kept in step with it.
#include "backend.h"

namespace tavrolin::win32 {
namespace {

const forms::OptionButton& Option(const forms::Control& control) {
  return static_cast<const forms::OptionButton&>(control);
}

// Right and Down step forward through the group, Left and Up back; 0 for other keys.
int ArrowStep(WPARAM key) {
  switch (key) {
    case VK_RIGHT:
    case VK_DOWN:
      return 1;
    case VK_LEFT:
    case VK_UP:
      return -1;
    default:
      return 0;
  }
}

class OptionButtonWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  void Command(WORD code) override {
    if (code == BN_CLICKED) UserClicked();
  }

  // The arrow keys move through the group in reading order, selecting as
  // they go, as option buttons do; the dialog manager would follow the
  // windows' z-order instead.
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_GETDLGCODE) {
      result = DefSubclassProc(hwnd_, message, wParam, lParam);
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && key->message == WM_KEYDOWN && ArrowStep(key->wParam) != 0) {
        result |= DLGC_WANTARROWS;
      }
      return true;
    }
    if (message == WM_KEYDOWN && ArrowStep(wParam) != 0) {
      StepThroughGroup(ArrowStep(wParam));
      result = 0;
      return true;
    }
    return ControlWindow::Message(message, wParam, lParam, result);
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

 private:
  void StepThroughGroup(int step) {
    if (forms::Control* next = forms::OptionAfterArrow(control_, step)) {
      control_.Owner().UserFocus(*next);
      SyncOptionButtons(form_);
    }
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

// Command buttons: a click is the user's; a graphical one shows its picture
// above its caption.
#include "backend.h"

namespace tavrolin::win32 {
namespace {

// Turns the native button's click notification into a user click on the model, and puts a
// graphical button's picture above its caption. ApplyPicture does the latter, once the window
// exists and again after a DPI change. The object owns the image list it lends to the button, and
// frees it when it is replaced or when the object goes.
class CommandButtonWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;
  ~CommandButtonWindow() override {
    if (images_ != nullptr) ImageList_Destroy(images_);
  }
  CommandButtonWindow(const CommandButtonWindow&) = delete;
  CommandButtonWindow& operator=(const CommandButtonWindow&) = delete;

  void Command(WORD code) override {
    if (code == BN_CLICKED) UserClicked();
  }

  void Restyle() override {
    ControlWindow::Restyle();
    ApplyPicture();
  }

 protected:
  NativeClass Class() const override {
    return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0};
  }
  void Created() override { ApplyPicture(); }

 private:
  void ApplyPicture() {
    const auto& button = static_cast<const forms::CommandButton&>(control_);
    if (!button.Graphical() || button.Picture().empty()) return;
    // 32 pixels at 96 DPI, so 48 at 144 DPI.
    const int size = MulDiv(32, static_cast<int>(form_.dpi), 96);
    const HICON icon = backend_.IconNamed(button.Picture(), size);
    if (icon == nullptr) return;
    if (images_ != nullptr) ImageList_Destroy(images_);
    images_ = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 0);
    // The list keeps its own copy of the icon, so the icon itself stays with the back-end's cache.
    ImageList_AddIcon(images_, icon);
    BUTTON_IMAGELIST list{};
    list.himl = images_;
    list.uAlign = BUTTON_IMAGELIST_ALIGN_TOP;
    list.margin = RECT{2, 2, 2, 0};
    SendMessageW(hwnd_, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  }

  HIMAGELIST images_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlWindow> NewCommandButtonWindow(Win32Backend& backend, FormWindow& form,
                                                      forms::Control& control) {
  return std::make_unique<CommandButtonWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

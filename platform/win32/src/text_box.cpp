// Text boxes: the native edit box edits by itself; the model hears each
// change as the user's, runs the key filter first and takes dropped files.
#include "backend.h"

#include <cstdint>

#include "wide_text.h"

namespace tavrolin::win32 {
namespace {

// Ties a native EDIT control to a model text box in both directions. Typed characters pass through
// Message, where RaiseKeyPress can change or swallow them; the EN_CHANGE that follows an edit
// reaches Command, which hands the whole text and the caret to the model. Text coming from the
// model goes through SetText, which marks the window as echoing so that Command ignores the
// notification it causes.
class TextBoxWindow final : public ControlWindow {
 public:
  using ControlWindow::ControlWindow;

  void Command(WORD code) override {
    if (code != EN_CHANGE || backend_.Echoing() == hwnd_) return;
    const std::wstring text = WindowText(hwnd_);
    DWORD start = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    // EM_GETSEL counts UTF-16 units while the model counts code points, so a surrogate pair before
    // the caret is two units but one character.
    box().SetTextFromUser(Narrow(text), CodePointsIn(text, static_cast<int>(start)));
  }

  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    switch (message) {
      case WM_CHAR: {
        const auto typed = static_cast<std::int16_t>(static_cast<std::uint16_t>(wParam));
        const std::int16_t passed = box().RaiseKeyPress(typed);
        if (passed == 0) {
          result = 0;
          return true;
        }
        result = DefSubclassProc(hwnd_, message, static_cast<std::uint16_t>(passed), lParam);
        return true;
      }
      case WM_DROPFILES:
        TakeDrop(reinterpret_cast<HDROP>(wParam));
        result = 0;
        return true;
      default:
        return ControlWindow::Message(message, wParam, lParam, result);
    }
  }

  void Changed(forms::Property property) override {
    switch (property) {
      case forms::Property::Text:
        SetText(box().Text());
        break;
      case forms::Property::SelStart: {
        const std::wstring text = WindowText(hwnd_);
        const int units = UnitsFor(text, box().SelStart());
        SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(units), units);
        SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
        break;
      }
      default:
        ControlWindow::Changed(property);
        break;
    }
  }

 protected:
  NativeClass Class() const override {
    return {L"EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
  }

  void Created() override {
    // The limit binds what the user enters, not text set with SetWindowTextW. Zero leaves the
    // native limit alone.
    if (box().MaxLength() > 0)
      SendMessageW(hwnd_, EM_LIMITTEXT, static_cast<WPARAM>(box().MaxLength()), 0);
    SetText(box().Text());
    if (box().AcceptsDrops()) DragAcceptFiles(hwnd_, TRUE);
  }

 private:
  forms::TextBox& box() const { return static_cast<forms::TextBox&>(control_); }

  void SetText(const std::string& text) {
    // The edit box sends EN_CHANGE before SetWindowTextW returns, so the mark must be set first.
    // Putting back the previous value keeps nested calls right.
    const HWND previous = backend_.SetEchoing(hwnd_);
    SetWindowTextW(hwnd_, Widen(text).c_str());
    backend_.SetEchoing(previous);
  }

  void TakeDrop(HDROP drop) {
    forms::DataObject data;
    data.formats.push_back(forms::DataObject::kFileListFormat);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      // DragQueryFileW reports the length without the NUL but writes one, hence the extra unit
      // that is cut off again.
      std::wstring name(length + 1, L'\0');
      DragQueryFileW(drop, i, name.data(), length + 1);
      name.resize(length);
      data.files.push_back(Narrow(name));
    }
    DragFinish(drop);
    control_.Owner().UserDrop(box(), data);
  }
};

}  // namespace

std::unique_ptr<ControlWindow> NewTextBoxWindow(Win32Backend& backend, FormWindow& form,
                                                forms::Control& control) {
  return std::make_unique<TextBoxWindow>(backend, form, control);
}

}  // namespace tavrolin::win32

// Inside the Win32 back-end: the back-end itself, a form's top-level window
// and the control windows, each control kind in a file of its own
// (label.cpp, command_button.cpp, option_button.cpp, text_box.cpp, frame.cpp).
// A form's window keeps its FormWindow in GWLP_USERDATA, a control window its
// ControlWindow as its subclass's data: that is how a window procedure finds
// the back-end.
#pragma once

// <windows.h> first: the other system headers build on its types.
#include <windows.h>

#include <commctrl.h>
// These name the model's methods too.
#undef MessageBox
#undef GetOpenFileName
#undef ShellExecute

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/backend.h"
#include "win32/win32_backend.h"

namespace tavrolin::win32 {

class Win32Backend;
struct FormWindow;

// The native window of one control, and what its kind makes of it.
class ControlWindow {
 public:
  ControlWindow(Win32Backend& backend, FormWindow& form, forms::Control& control)
      : backend_(backend), form_(form), control_(control) {}
  virtual ~ControlWindow() = default;
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  struct NativeClass {
    const wchar_t* name;
    DWORD style = 0;  // beyond WS_CHILD, visibility and enabled state
    DWORD exStyle = 0;
  };

  Win32Backend& Backend() const { return backend_; }
  forms::Control& Model() const { return control_; }
  FormWindow& Form() const { return form_; }
  HWND Handle() const { return hwnd_; }

  // Makes the window inside parent with the child ID id; then, once the form
  // knows it by its handle, brings it to the model's state.
  void Create(HWND parent, int id);
  void Initialise();

  // A notification (WM_COMMAND) from the window.
  virtual void Command(WORD code) { (void)code; }
  // A message to the window itself; true when handled, with its result.
  virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // WM_CTLCOLOR* for this window, asked of its form; true when it chose the colours.
  virtual bool Colours(HDC dc, LRESULT& result) {
    (void)dc;
    (void)result;
    return false;
  }
  // The model's control changed.
  virtual void Changed(forms::Property property);
  // The model's caption, onto the window.
  virtual void ShowCaption();
  // Fonts and pictures again, after the window's DPI changed.
  virtual void Restyle();

 protected:
  virtual NativeClass Class() const = 0;
  // After creation: what the caption and the style do not carry.
  virtual void Created() {}
  // Subclassed windows get Message; frames have a window class of their own.
  virtual bool Subclassed() const { return true; }
  // A click on a button or label, as the user's.
  void UserClicked();

  Win32Backend& backend_;
  FormWindow& form_;
  forms::Control& control_;
  HWND hwnd_ = nullptr;

 private:
  void ApplyFont();
  void AddToolTip();
  void Place();
};

std::unique_ptr<ControlWindow> NewLabelWindow(Win32Backend& backend, FormWindow& form,
                                              forms::Control& control);
std::unique_ptr<ControlWindow> NewCommandButtonWindow(Win32Backend& backend, FormWindow& form,
                                                      forms::Control& control);
std::unique_ptr<ControlWindow> NewTextBoxWindow(Win32Backend& backend, FormWindow& form,
                                                forms::Control& control);
std::unique_ptr<ControlWindow> NewOptionButtonWindow(Win32Backend& backend, FormWindow& form,
                                                     forms::Control& control);
std::unique_ptr<ControlWindow> NewFrameWindow(Win32Backend& backend, FormWindow& form,
                                              forms::Control& control);

inline constexpr UINT_PTR kSubclassId = 1;

// The window class of frames, registered once with the back-end.
extern const wchar_t kFrameClass[];
LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Option buttons: the native buttons check themselves; the model decides
// which one is selected.
void SyncOptionButtons(FormWindow& fw);

struct FormWindow {
  explicit FormWindow(Win32Backend& owner) : backend(owner) {}

  // What the window procedures, which get only a handle, reach the back-end by.
  Win32Backend& backend;
  forms::Form* form = nullptr;
  HWND hwnd = nullptr;
  HWND tooltip = nullptr;
  HMENU menuBar = nullptr;
  UINT dpi = 96;
  std::vector<std::unique_ptr<ControlWindow>> controls;
  std::map<const forms::Control*, ControlWindow*> byControl;
  std::map<HWND, ControlWindow*> byHandle;
  std::map<UINT, forms::Menu*> menus;
  std::vector<std::pair<forms::Font, HFONT>> fonts;
  HBITMAP image = nullptr;  // the persistent drawing, as a memory bitmap
  int imageWidth = 0;
  int imageHeight = 0;
  std::uint32_t* imageBits = nullptr;

  ControlWindow* WindowOf(HWND control) const {
    const auto found = byHandle.find(control);
    return found == byHandle.end() ? nullptr : found->second;
  }
};

inline int ToPixels(forms::Twips twips, UINT dpi) {
  return MulDiv(twips, static_cast<int>(dpi), 1440);
}

DWORD FormStyle(const forms::FormDesign& design);
inline constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// One rule for every window the back-end makes: a window that cannot be made
// is an error the program hears of (what names it in the message).
HWND MakeWindow(const char* what, DWORD exStyle, const wchar_t* className, const wchar_t* caption,
                DWORD style, int left, int top, int width, int height, HWND parent, HMENU menuOrId,
                HINSTANCE instance, void* parameter);
// And for window classes: registered once, or an error.
void RegisterWindowClass(const WNDCLASSEXW& windowClass);

std::wstring WindowText(HWND hwnd);

class Win32Backend final : public forms::Backend {
 public:
  explicit Win32Backend(const Win32Options& options);
  ~Win32Backend() override;

  // Told by the model.
  void FormLoaded(forms::Form& form) override;
  void FormShown(forms::Form& form, forms::ShowMode mode) override;
  void FormUnloaded(forms::Form& form) override;
  void Changed(forms::Form& form, forms::Control* control, forms::Property property) override;
  void MenuChanged(forms::Form& form, forms::Menu& menu) override;

  // The event loop.
  void DoEvents() override;
  void RunModal(forms::Form& form) override;
  void Run() override;
  void End() override;

  // Services.
  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override;
  forms::FrameSize NonClientSize(const forms::Form& form) const override;
  forms::Twips ScreenWidth() const override;
  forms::Twips ScreenHeight() const override;
  int TwipsPerPixelX() const override;
  int TwipsPerPixelY() const override;
  bool PrevInstance() const override { return prevInstance_; }
  std::string CommandLine() const override;
  std::string AppPath() const override;
  std::string CurrentDirectory() const override;
  std::string UserFolder(forms::UserFolderKind kind) const override;
  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override;
  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override;
  int ShellExecute(const forms::ShellExecuteRequest& request) override;
  // settings.cpp
  std::optional<std::string> GetSetting(const std::string& section,
                                        const std::string& key) const override;
  void SaveSetting(const std::string& section, const std::string& key,
                   const std::string& value) override;

  // ---- For the window procedures and the control windows.

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data);

  // Runs f; an exception cannot cross the system's frames, so it waits for the loop.
  template <typename F>
  bool Guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      if (!pending_) pending_ = std::current_exception();
      return true;
    }
  }

  HINSTANCE Instance() const { return options_.instance; }
  FormWindow* Find(const forms::Form& form) const;
  FormWindow* FindByHandle(HWND hwnd) const;

  // Drawing and resources (drawing.cpp).
  HFONT FontFor(FormWindow& fw, const forms::Font& font);
  HICON IconNamed(const std::string& name, int size);
  HCURSOR CursorNamed(const std::string& name);

  // Labels repaint at once when their text is set: the new text waits for the events step.
  void MarkCaptionStale(ControlWindow& cw);
  void FocusActiveControl(FormWindow& fw);

  // The edit box whose text the program itself is setting, so that its
  // change notification is not taken for the user's.
  HWND Echoing() const { return echoing_; }
  HWND SetEchoing(HWND hwnd) { return std::exchange(echoing_, hwnd); }

 private:
  struct ModalLoop {
    forms::Form* form;
    std::vector<HWND> disabled;
  };

  // The loop (backend.cpp).
  void RethrowPending();
  // What the events step brings the screen up to: the labels' new texts, then
  // the windows shown since the last step.
  void CatchUp();
  void FlushCaptions();
  void ShowPendingWindows();
  void WakeUp();
  bool PumpOne();
  void Dispatch(MSG& msg);
  void MoveFocusByTab(FormWindow& fw, bool backwards);
  bool OnFormMessage(FormWindow& fw, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void DestroyFormWindow(const forms::Form* form);
  void EndModal(forms::Form& form);
  bool DisabledByModal(HWND hwnd) const;
  bool IsOurs(HWND hwnd) const;
  HWND HandleOf(const forms::Form* form) const;
  HWND FrontmostEnabledForm() const;

  // Building a form's window (form_window.cpp).
  std::wstring RegisterFormClass(const forms::Form& form);
  void RegisterFrameClass();
  HMENU BuildMenus(FormWindow& fw);
  void AppendMenuItem(FormWindow& fw, HMENU parent, forms::Menu& menu);
  void SizeClientArea(FormWindow& fw);
  void FixClientArea(FormWindow& fw);
  void SetFormIcon(FormWindow& fw);
  void CreateControls(FormWindow& fw);
  void Relayout(FormWindow& fw);
  void FormChanged(FormWindow& fw, forms::Property property);

  // The persistent drawing (drawing.cpp).
  void UpdateImage(FormWindow& fw);
  void PaintImage(FormWindow& fw);

  Win32Options options_;
  UINT systemDpi_;
  HANDLE mutex_ = nullptr;
  bool prevInstance_ = false;
  bool comReady_ = false;
  bool ended_ = false;
  HWND echoing_ = nullptr;
  std::exception_ptr pending_;
  std::vector<ControlWindow*> staleCaptions_;  // labels whose new text is not shown yet
  std::vector<forms::Form*> pendingShows_;     // shown by the model, not on screen yet
  LONGLONG lastEvents_ = 0;
  LONGLONG eventsInterval_ = 0;  // counter ticks between two runs of the queue
  std::map<const forms::Form*, std::unique_ptr<FormWindow>> windows_;
  std::vector<ModalLoop> modal_;
  std::map<std::pair<std::string, int>, HICON> icons_;
  std::map<std::string, HCURSOR> cursors_;
};

}  // namespace tavrolin::win32

// What a platform implements to show the forms model. The model calls these;
// user actions come back through Form::User*() and TextBox methods.
#pragma once

#include <optional>
#include <string>

#include "forms/forms.h"

namespace tavrolin::forms {

// The screen of the back-ends that have none (the tests' and the command
// line's): 1024 × 768 pixels at 15 twips per pixel.
struct NominalScreen {
  static constexpr int kWidthPixels = 1024;
  static constexpr int kHeightPixels = 768;
  static constexpr int kTwipsPerPixel = 15;
};

struct FrameSize {
  Twips width = 0;   // outer width minus client width
  Twips height = 0;  // outer height minus client height (caption, borders, menu bar)
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- Told by the model.
  virtual void FormLoaded(Form& form) = 0;  // create the window, hidden
  // Shown by the next events step (DoEvents, the loop, a message box), with
  // the texts its controls hold by then: nothing of it is drawn before, so a
  // design placeholder the program replaces right after Show never shows.
  virtual void FormShown(Form& form, ShowMode mode) = 0;
  virtual void FormUnloaded(Form& form) = 0;  // destroy the window
  // control is null for a property of the form itself.
  virtual void Changed(Form& form, Control* control, Property property) = 0;
  // A menu item's check mark changed.
  virtual void MenuChanged(Form& form, Menu& menu) = 0;

  // ---- Event loop.
  // Lets every pending window event run, then returns.
  virtual void DoEvents() = 0;
  // Runs events until the form is unloaded or the program ends (modal Show).
  virtual void RunModal(Form& form) = 0;
  // Runs the program until no form is loaded or the program ends.
  virtual void Run() = 0;
  // Application::End was called: stop every loop as soon as possible.
  virtual void End() = 0;

  // ---- Services.
  virtual MsgBoxResult MessageBox(const MessageBoxRequest& request) = 0;
  virtual FrameSize NonClientSize(const Form& form) const = 0;
  virtual Twips ScreenWidth() const = 0;
  virtual Twips ScreenHeight() const = 0;
  virtual int TwipsPerPixelX() const = 0;
  virtual int TwipsPerPixelY() const = 0;
  virtual bool PrevInstance() const = 0;
  virtual std::string CommandLine() const = 0;
  virtual std::string AppPath() const = 0;
  virtual std::string CurrentDirectory() const = 0;
  // One of the user's own folders; "" where the platform names none.
  virtual std::string UserFolder(UserFolderKind kind) const {
    static_cast<void>(kind);
    return "";
  }
  virtual std::optional<std::string> GetOpenFileName(const OpenFileRecord& record) = 0;
  virtual std::optional<std::string> BrowseForFolder(const BrowseFolderRecord& record) = 0;
  virtual int ShellExecute(const ShellExecuteRequest& request) = 0;
  // Where the program keeps its own settings between runs; none: never saved.
  // A setting that cannot be kept is dropped: it only spares the user a click.
  virtual std::optional<std::string> GetSetting(const std::string& section,
                                                const std::string& key) const = 0;
  virtual void SaveSetting(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
};

}  // namespace tavrolin::forms

// The forms model shown with Qt Widgets on the Linux desktop.
//
// A QApplication must exist before the back-end is made and outlive it. Every
// window of the model becomes a top-level widget whose client area has the
// design's size in twips at the screen's logical DPI; user actions go back to
// the model through Form::User*() and the TextBox methods, so the model stays
// the one place where focus, option values and texts are decided.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QSize>

#include "forms/backend.h"
#include "forms/forms.h"

class QDialog;
class QEvent;
class QEventLoop;
class QObject;
class QUrl;
class QWidget;

namespace tavrolin::qtforms {

class ControlWidget;

struct QtOptions {
  // The text after the program's name, as Application::Command reports it.
  std::string commandLine;
  // The program's folder; empty: the folder of the executable.
  std::string appPath;
  // Where a resource name finds its files ("HAND" → hand.png, hand.cur);
  // empty: the program's folder.
  std::string resourceFolder;
  // The single-instance lock; empty: tavrolin.lock in $XDG_RUNTIME_DIR.
  std::string lockFile;
  // The events step lets window events run at most this often, so that a scan
  // that asks for it every few microseconds keeps the engine's speed.
  std::chrono::milliseconds eventsInterval{20};
  // Where the program's settings are kept; empty: DefaultSettingsFile().
  std::string settingsFile;

  // Test seams. onDialog sees every modal dialog (message box, file or folder
  // chooser) just before it runs; onEventsStep runs at every events step that
  // lets events through, before they run; openUrl replaces the desktop's
  // opening of a file, web address or mail address.
  std::function<void(QDialog& dialog)> onDialog;
  std::function<void()> onEventsStep;
  std::function<bool(const QUrl& url)> openUrl;
};

class QtBackend final : public forms::Backend {
 public:
  explicit QtBackend(QtOptions options = {});
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The widget of a loaded form's control (object name: "Text1(0)"); null
  // when not loaded. The top-level widget's object name is the form's name.
  QWidget* WidgetOf(const forms::Control& control) const;

  void FormLoaded(forms::Form& form) override;
  void FormShown(forms::Form& form, forms::ShowMode mode) override;
  void FormUnloaded(forms::Form& form) override;
  void Changed(forms::Form& form, forms::Control* control, forms::Property property) override;
  void MenuChanged(forms::Form& form, forms::Menu& menu) override;

  void DoEvents() override;
  void RunModal(forms::Form& form) override;
  void Run() override;
  void End() override;

  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override;
  forms::FrameSize NonClientSize(const forms::Form& form) const override;
  forms::Twips ScreenWidth() const override;
  forms::Twips ScreenHeight() const override;
  int TwipsPerPixelX() const override;
  int TwipsPerPixelY() const override;
  bool PrevInstance() const override;
  std::string CommandLine() const override;
  std::string AppPath() const override;
  std::string CurrentDirectory() const override;
  std::string UserFolder(forms::UserFolderKind kind) const override;
  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override;
  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override;
  int ShellExecute(const forms::ShellExecuteRequest& request) override;
  std::optional<std::string> GetSetting(const std::string& section,
                                        const std::string& key) const override;
  void SaveSetting(const std::string& section, const std::string& key,
                   const std::string& value) override;

  // ---- For the windows and control widgets of src/.
  struct Window;
  void WindowCloseRequested(Window& window);
  // The filter's view of every event to a control's widget; true when used up.
  bool ControlEvent(QObject* widget, QEvent* event);
  // A widget's clicked and textEdited signals, passed on to its control while
  // the form is loaded.
  void Clicked(QObject* widget);
  void Edited(QObject* widget);
  Window* Find(const forms::Form& form) const;
  // The widget object of a loaded form's control; null otherwise.
  ControlWidget* ControlFor(const forms::Control& control) const;
  int Pixels(forms::Twips twips) const;
  // The file of a resource name with the extension; "" when there is none.
  std::string ResourceFile(const std::string& name, const char* extension) const;

 private:
  ControlWidget* FindWidget(const QObject* widget) const;
  void BuildControl(Window& window, forms::Control& control);
  void ApplyForm(Window& window, forms::Property property);
  void SyncFocus(Window& window);
  forms::Twips ToTwips(int pixels) const;
  double Dpi() const;
  QWidget* DialogParent() const;
  void RunDialogHook(QDialog& dialog);
  void ApplyMenu(Window& window, const forms::Menu& menu);
  QString SettingsFile() const;

  QtOptions options_;
  std::map<const forms::Form*, std::unique_ptr<Window>> windows_;
  std::unique_ptr<QObject> filter_;
  QEventLoop* mainLoop_ = nullptr;
  bool ended_ = false;
  bool syncingFocus_ = false;
  std::chrono::steady_clock::time_point lastEvents_{};
  mutable int lockDescriptor_ = -1;
  mutable int prevInstance_ = -1;  // -1: not asked yet
  // What the window manager added to a window the last time we saw one shown.
  mutable QSize lastFrame_{0, 0};
};

// Tavrolin/Tavrolin.conf in the user's configuration folder ($XDG_CONFIG_HOME,
// else ~/.config).
std::string DefaultSettingsFile();

// The open-file record's filter ("description NUL pattern NUL ...") as Qt name
// filters, one per pair. Patterns keep their meaning: "*.*" matches every file.
std::string QtNameFilters(const std::string& filter);

// What ShellExecute's file names for the desktop: a web or mail address as it
// stands, anything else a local path (relative ones under directory).
std::string DesktopUrl(const forms::ShellExecuteRequest& request);

}  // namespace tavrolin::qtforms

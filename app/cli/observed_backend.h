// The console back-end, and the batch run's title printed once when its
// window opens (the status line shows only the changing labels).
#pragma once

#include <cstdio>
#include <string>

#include "console/console_backend.h"
#include "console/terminal_text.h"
#include "forms/backend.h"

namespace tavrolin::cli {

// Stands between the forms and a console back-end: a call arrives here, goes on to the inner
// back-end with the same arguments and brings its result back. Two calls do something more on the
// way. A form being shown may first have its title written to stderr, and a message box leaves its
// text behind for LastMessage. Whether titles are printed is fixed at construction.
enum class TitleOutput { Print, Silent };

class ObservedBackend final : public forms::Backend {
 public:
  ObservedBackend(console::ConsoleBackend& inner, TitleOutput title)
      : inner_(inner), title_(title) {}

  void FormLoaded(forms::Form& form) override { inner_.FormLoaded(form); }
  void FormShown(forms::Form& form, forms::ShowMode mode) override;
  void FormUnloaded(forms::Form& form) override { inner_.FormUnloaded(form); }
  void Changed(forms::Form& form, forms::Control* control, forms::Property property) override {
    inner_.Changed(form, control, property);
  }
  void MenuChanged(forms::Form& form, forms::Menu& menu) override {
    inner_.MenuChanged(form, menu);
  }
  void DoEvents() override { inner_.DoEvents(); }
  void RunModal(forms::Form& form) override { inner_.RunModal(form); }
  void Run() override { inner_.Run(); }
  void End() override { inner_.End(); }
  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override {
    // Stored before the call goes on, so the text can already be read while the inner back-end
    // handles the box. A later box overwrites it.
    lastMessage_ = request.text;
    return inner_.MessageBox(request);
  }
  // The text of the last message box shown; empty when none was.
  const std::string& LastMessage() const { return lastMessage_; }
  forms::FrameSize NonClientSize(const forms::Form& form) const override {
    return inner_.NonClientSize(form);
  }
  forms::Twips ScreenWidth() const override { return inner_.ScreenWidth(); }
  forms::Twips ScreenHeight() const override { return inner_.ScreenHeight(); }
  int TwipsPerPixelX() const override { return inner_.TwipsPerPixelX(); }
  int TwipsPerPixelY() const override { return inner_.TwipsPerPixelY(); }
  bool PrevInstance() const override { return inner_.PrevInstance(); }
  std::string CommandLine() const override { return inner_.CommandLine(); }
  std::string AppPath() const override { return inner_.AppPath(); }
  std::string CurrentDirectory() const override { return inner_.CurrentDirectory(); }
  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override {
    return inner_.GetOpenFileName(record);
  }
  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override {
    return inner_.BrowseForFolder(record);
  }
  int ShellExecute(const forms::ShellExecuteRequest& request) override {
    return inner_.ShellExecute(request);
  }
  std::optional<std::string> GetSetting(const std::string& section,
                                        const std::string& key) const override {
    return inner_.GetSetting(section, key);
  }
  void SaveSetting(const std::string& section, const std::string& key,
                   const std::string& value) override {
    inner_.SaveSetting(section, key, value);
  }

 private:
  // Not owned: the back-end given to the constructor must outlive this object, because each
  // override calls through this reference.
  console::ConsoleBackend& inner_;
  TitleOutput title_;
  std::string lastMessage_;
};

inline void ObservedBackend::FormShown(forms::Form& form, forms::ShowMode mode) {
  // With Silent, or for a form of another name, the call is passed on and nothing is printed.
  if (title_ == TitleOutput::Print && form.Name() == "Form3") {
    const std::string& title = form.Get<forms::Label>("lblTitle").Caption();
    // An empty caption would otherwise leave a blank line on the terminal.
    if (!title.empty()) {
      // The status line is cleared first so that the title does not run into its text.
      inner_.ClearStatusLine();
      std::fprintf(stderr, "%s\n", console::ForStream(stderr, title).c_str());
      std::fflush(stderr);
    }
  }
  // Passed on last, so that the title stands above whatever the inner back-end draws for the form.
  inner_.FormShown(form, mode);
}

}  // namespace tavrolin::cli

// The back-end of the command line. A progress window (a form without a
// control box) shows as one status line on stderr: its pass counter Label3
// when it has one, its status Label1 and its percentage Label2. Message boxes
// print their text; Ctrl-C, SIGTERM and SIGHUP press the stop button Command1
// of the progress window that is up. Nothing is shown but what a terminal can
// show.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "forms/backend.h"

namespace tavrolin::console {

enum class StatusLine {
  WhenTerminal,  // drawn only when the error stream is a terminal
  Always,
  Never,
};

enum class InterruptHandling {
  Catch,  // SIGINT, SIGTERM and SIGHUP set a flag that the next events step turns into a stop
  Leave,  // the signal keeps whatever disposition it had
};

// A message box's text as lines for the terminal: CR LF and a lone CR each
// become one line break.
std::string MessageLines(const std::string& text);

class ConsoleBackend final : public forms::Backend {
 public:
  // Only one back-end at a time may catch the signals; the previous handlers
  // come back when it is destroyed.
  explicit ConsoleBackend(std::FILE* errors = stderr,
                          StatusLine statusLine = StatusLine::WhenTerminal,
                          InterruptHandling interrupts = InterruptHandling::Catch);
  ~ConsoleBackend() override;
  ConsoleBackend(const ConsoleBackend&) = delete;
  ConsoleBackend& operator=(const ConsoleBackend&) = delete;

  void SetCommandLine(std::string text) { commandLine_ = std::move(text); }
  // Any message box was shown (the command line's exit status 1).
  bool MessageShown() const { return messageShown_; }
  // Ctrl-C was pressed (or SIGTERM or SIGHUP came), whether or not a stop
  // button was up to take it.
  bool Interrupted() const;
  // The number of the first of those signals; 0 when none came.
  int InterruptSignal() const;
  // While armed, a second signal does not wait for the events step: note
  // goes to the error stream and the process ends at once with 128 + the
  // signal's number. For the copy of one long wave, which the stop button
  // lets finish.
  void ArmImmediateStop(const std::string& note);
  void DisarmImmediateStop();
  // Takes the status line off the terminal; call before writing anything
  // else there. It comes back at the next change or events step.
  void ClearStatusLine();
  // What the status line reads now ("" when no progress window is up).
  std::string StatusText() const;

  // ---- forms::Backend
  void FormLoaded(forms::Form& form) override;
  void FormShown(forms::Form& form, forms::ShowMode mode) override;
  void FormUnloaded(forms::Form& form) override;
  void Changed(forms::Form& form, forms::Control* control, forms::Property property) override;
  // The command line shows no menus and keeps no settings: its options are its arguments.
  void MenuChanged(forms::Form& /*form*/, forms::Menu& /*menu*/) override {}
  void DoEvents() override;
  // Nobody can close a window here: both return at once.
  void RunModal(forms::Form& form) override;
  void Run() override;
  void End() override;
  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override;
  forms::FrameSize NonClientSize(const forms::Form& form) const override;
  forms::Twips ScreenWidth() const override;
  forms::Twips ScreenHeight() const override;
  int TwipsPerPixelX() const override;
  int TwipsPerPixelY() const override;
  bool PrevInstance() const override { return false; }
  std::string CommandLine() const override { return commandLine_; }
  std::string AppPath() const override;
  std::string CurrentDirectory() const override;
  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override;
  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override;
  int ShellExecute(const forms::ShellExecuteRequest& request) override;
  std::optional<std::string> GetSetting(const std::string& /*section*/,
                                        const std::string& /*key*/) const override {
    return std::nullopt;
  }
  void SaveSetting(const std::string& /*section*/, const std::string& /*key*/,
                   const std::string& /*value*/) override {}

 private:
  void HandleInterrupt();
  void DrawIfDue();
  forms::Form* StopButtonForm() const;

  std::FILE* errors_;
  bool drawing_;
  bool catching_;
#ifndef _WIN32
  struct sigaction previousActions_[3]{};
#endif
  std::string immediateNote_;
  std::string commandLine_;
  std::vector<forms::Form*> shown_;
  forms::Form* statusForm_ = nullptr;
  bool dirty_ = false;
  bool onScreen_ = false;  // the terminal's last line holds our status
  std::string drawnText_;
  std::int64_t lastDrawNanoseconds_ = INT64_MIN / 2;
  bool messageShown_ = false;
  bool interrupted_ = false;
};

}  // namespace tavrolin::console

// The back-end of the command line. A progress window, as its ProgressView
// describes it, shows as one status line on stderr made of the labels the view
// names. Message boxes print their text; Ctrl-C, SIGTERM and SIGHUP press the
// stop button of the progress window that is up. Nothing is shown but what a
// terminal can show.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "forms/backend.h"

namespace tavrolin::console {

enum class StatusLine {
  WhenTerminal,  // drawn only when the error stream is a terminal
  Always,
  Never,
};

// How the status line is redrawn and taken off again.
enum class LineErase {
  Escapes,  // a carriage return and the erase-to-end-of-line escape
  Spaces,   // a carriage return and blanks over what was drawn, for a console without escapes
};

enum class InterruptHandling {
  Catch,  // SIGINT, SIGTERM and SIGHUP set a flag that the next events step turns into a stop
  Leave,  // the signal keeps whatever disposition it had
};

// What the command line shows of one progress window; the program says which
// windows those are.
struct ProgressView {
  std::string form;                       // the window's name
  std::vector<std::string> statusLabels;  // joined into the status line, in this order
  std::string stopButton;                 // the command button Ctrl-C presses
  // A line printed once above the status line when the window is shown ("" or
  // no function: nothing).
  std::function<std::string(const forms::Form&)> shownLine;
};

class ConsoleBackend final : public forms::Backend {
 public:
  // Only one back-end at a time may catch the signals; the previous handlers
  // come back when it is destroyed.
  explicit ConsoleBackend(std::FILE* errors = stderr,
                          StatusLine statusLine = StatusLine::WhenTerminal,
                          InterruptHandling interrupts = InterruptHandling::Catch,
                          std::vector<ProgressView> views = {});
  ~ConsoleBackend() override;
  ConsoleBackend(const ConsoleBackend&) = delete;
  ConsoleBackend& operator=(const ConsoleBackend&) = delete;

  void SetCommandLine(std::string text) { commandLine_ = std::move(text); }
  // How a message box's text is printed: the program's own messages may
  // want its name in front (none: as the window shows it).
  void SetMessageWording(std::function<std::string(const std::string&)> wording) {
    messageWording_ = std::move(wording);
  }
  // Escapes unless told otherwise; on Windows, Spaces from the start when the
  // status line goes to a console that does not act on escapes (before
  // Windows 10, the legacy console; Wine's): the program turns them on first
  // where it can.
  void SetLineErase(LineErase erase) { erase_ = erase; }
  // Any message box was shown (the command line's exit status 1).
  bool MessageShown() const { return messageShown_; }
  // The text of the last message box shown; empty when none was.
  const std::string& LastMessage() const { return lastMessage_; }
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
  // Shows text as the status line while no progress window has one (a
  // stream read before the run), where the line is drawn at all, at most
  // ten times a second. The caller quotes any name in text
  // (QuotedForTerminal).
  void ShowStatus(const std::string& text);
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
  void Draw(const std::string& text);
  std::string Erasure(int columns) const;
  forms::Form* StopButtonForm() const;
  const ProgressView* ViewOf(const forms::Form& form) const;
  forms::CommandButton* StopButtonOf(const forms::Form& form) const;

  std::FILE* errors_;
  std::vector<ProgressView> views_;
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
  LineErase erase_;
  std::string drawnText_;
  int drawnColumns_ = 0;  // what the drawn text takes on the terminal
  std::int64_t lastDrawNanoseconds_ = INT64_MIN / 2;
  bool messageShown_ = false;
  std::string lastMessage_;
  std::function<std::string(const std::string&)> messageWording_;
  bool interrupted_ = false;
};

}  // namespace tavrolin::console

// What the two progress windows share: the scan's host, the stop button, the
// status font, and one way to end a run.
#pragma once

#include <exception>
#include <string>

#include "engine/extract_waves.h"
#include "engine/scan_host.h"
#include "files/unreadable.h"
#include "forms/forms.h"
#include "language/language.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

// The title of every message box of the program.
inline constexpr const char* kMessageTitle = "Tavrolin";
// After a run that read on past bytes it could not read.
inline constexpr const char* kUnreadableFilled =
    "読み取れない部分がありました。その部分は 0 で埋めて取り出しました。";

// A failure's message box: the text, the stop icon, OK only, "Tavrolin".
void ShowFailure(forms::Application& app, const std::string& text);

// Moves the window to the middle of the screen by its outer size.
void CentreOnScreen(forms::Form& form);

// The pieces both progress windows are designed from.
namespace progress_design {
// "ＭＳ Ｐゴシック" 12 point, Shift_JIS: the status line's font (bold for a title).
forms::Font StatusFont(bool bold = false);
// The window: "取り出し中...", fixed single border, no control box, 4320 twips wide.
forms::FormDesign Window(const char* name, int clientHeight);
// A label whose design caption is its name.
forms::ControlDesign Label(const char* name, forms::Geometry geometry, forms::Alignment alignment);
// Label1, the status text: centred, in the status font, 4095 × 375 at (120, top).
forms::ControlDesign StatusLabel(int top);
// Label2, the percentage: right-aligned, 615 × 255 at (3480, top).
forms::ControlDesign PercentLabel(int top);
// Command1, "中断": 1815 × 375 at (1320, top), first in the tab order.
forms::ControlDesign StopButton(int top);
}  // namespace progress_design

// A progress window: the host of the scan for Label1, Label2, AbortRequested,
// the events step and the failure box. It has no close box, so it leaves the
// screen however its run ends.
class ProgressWindow : public forms::Form, public engine::ScanHost {
 public:
  // What the scan does with the waves it finds (the command line lists them
  // or prints each file written); a normal run writes them and tells no one.
  void SetScanOptions(const engine::ScanOptions& options) { scanOptions_ = options; }

  // What the options menu asked of the next run.
  void SetChoices(const RunChoices& choices) { choices_ = choices; }
  const RunChoices& Choices() const { return choices_; }

  void Form_Load();
  void Command1_Click();

  forms::Label& Label1() const { return Get<forms::Label>("Label1"); }
  forms::Label& Label2() const { return Get<forms::Label>("Label2"); }
  forms::CommandButton& Command1() const { return Get<forms::CommandButton>("Command1"); }

  // ScanHost.
  void SetLabel1(const std::string& text) final;
  void SetLabel2(const std::string& text) final;
  bool AbortRequested() const final { return abortRequested_; }
  void SetAbortRequested(bool value) final { abortRequested_ = value; }
  void DoEvents() final;
  void ErrorMessage(const std::string& text) final;

 protected:
  ProgressWindow(forms::Application& app, forms::FormDesign design);

  const engine::ScanOptions& ScanOptions() const { return scanOptions_; }
  // The scan the run makes: what the caller set, with the menu's choices.
  engine::ScanOptions ChosenScan();
  // After a run that read on past unreadable bytes for the menu's choice:
  // one box saying so.
  void TellUnreadable();
  // The stop button was pressed since the window was last shown. AbortRequested
  // alone cannot tell: the scan sets it too at the end of the data.
  bool StopPressed() const { return stopPressed_; }
  // The text of the last failure shown since the window was last shown ("" for none).
  const std::string& FailureShown() const { return failureShown_; }
  // Shows a failure of the run and keeps its text for the report.
  void Fail(const std::string& text);

  // Tells the failure notes, when the scan options have any, which file a
  // failure just shown was about and why ("" says nothing).
  void NoteCause(const std::string& path, const std::string& reason) const;

  // Shows the window modeless and runs `run`; the window is unloaded however
  // `run` ends. A Failure that leaves `run` is shown as failureText first (and
  // a file error's file and reason noted); any other error goes on to the
  // caller once the window is gone.
  template <typename Failure, typename Run>
  void RunShown(Run&& run, const char* failureText) {
    stopPressed_ = false;
    failureShown_.clear();
    unreadable_ = {};
    Show(forms::ShowMode::Modeless);
    const UnloadOnExit unload{*this};
    try {
      run();
    } catch (const Failure& error) {
      Fail(language::Translate(failureText));
      NoteFileError(error);
    }
  }

 private:
  void NoteFileError(const std::exception& error) const;

  struct UnloadOnExit {
    ProgressWindow& window;
    ~UnloadOnExit() { window.Unload(); }
  };

  engine::ScanOptions scanOptions_;
  RunChoices choices_;
  files::UnreadableLog unreadable_;  // the menu's reading on, for the run under way
  bool abortRequested_ = false;
  bool stopPressed_ = false;
  std::string failureShown_;
};

}  // namespace tavrolin::runs

/*
 * Builds the window that follows a run and turns its events into captions, flags and message
 * boxes. The design functions describe the window and its controls; the constructor hands a design
 * to the form and connects loading and the stop button to their handlers. ChosenScan supplies the
 * scan's options, and errors go through Fail, which remembers the text it shows.
 */
#include "runs/progress_window.h"

#include <utility>

#include "files/file_system.h"
#include "language/language.h"

namespace tavrolin::runs {

void ShowFailure(forms::Application& app, const std::string& text) {
  app.MsgBox(text, forms::MsgBoxIcon::Critical, forms::MsgBoxButtons::OkOnly, kMessageTitle);
}

// Half of the space left over goes to each side: a form 4320 wide on a screen 15360 wide moves to
// 5520. A form larger than the screen gets a negative position.
void CentreOnScreen(forms::Form& form) {
  const forms::Application& app = form.App();
  form.Move((app.ScreenWidth() - form.Width()) / 2, (app.ScreenHeight() - form.Height()) / 2);
}

namespace progress_design {

forms::Font StatusFont(bool bold) { return {"ＭＳ Ｐゴシック", 12, bold, false, 128}; }

forms::FormDesign Window(const char* name, int clientHeight) {
  forms::FormDesign design;
  design.name = name;
  design.caption = language::Translate("取り出し中...");
  design.clientWidth = 4320;
  design.clientHeight = clientHeight;
  design.border = forms::BorderStyle::FixedSingle;
  design.controlBox = false;
  design.minButton = false;
  design.maxButton = false;
  return design;
}

forms::ControlDesign Label(const char* name, forms::Geometry geometry, forms::Alignment alignment) {
  forms::ControlDesign label;
  label.kind = forms::ControlKind::Label;
  label.name = name;
  label.geometry = geometry;
  // Label1 and Label2 show their own names only until Form_Load blanks them.
  label.caption = name;
  label.alignment = alignment;
  return label;
}

forms::ControlDesign StatusLabel(int top) {
  forms::ControlDesign label = Label("Label1", {120, top, 4095, 375}, forms::Alignment::Center);
  label.font = StatusFont();
  return label;
}

forms::ControlDesign PercentLabel(int top) {
  return Label("Label2", {3480, top, 615, 255}, forms::Alignment::Right);
}

forms::ControlDesign StopButton(int top) {
  forms::ControlDesign button;
  button.kind = forms::ControlKind::CommandButton;
  button.name = "Command1";
  button.geometry = {1320, top, 1815, 375};
  button.caption = language::Translate("中断");
  button.tabIndex = 0;
  return button;
}

}  // namespace progress_design

// The design must hold Command1, since its click is connected here. Both handlers capture this, so
// the window has to stay at its address while they can run.
ProgressWindow::ProgressWindow(forms::Application& app, forms::FormDesign design)
    : Form(app, std::move(design)) {
  OnLoad = [this] { Form_Load(); };
  Command1().OnClick = [this] { Command1_Click(); };
}

void ProgressWindow::Form_Load() {
  Label1().SetCaption("");
  Label2().SetCaption("");
  CentreOnScreen(*this);
}

void ProgressWindow::Command1_Click() {
  abortRequested_ = true;
  stopPressed_ = true;
}

void ProgressWindow::NoteCause(const std::string& path, const std::string& reason) const {
  if (scanOptions_.failureNotes != nullptr && !reason.empty()) {
    scanOptions_.failureNotes->FailureCause(path, reason);
  }
}

void ProgressWindow::NoteFileError(const std::exception& error) const {
  // The pointer form of the cast gives null for other exceptions, which are passed over without a
  // note.
  if (const auto* fileError = dynamic_cast<const files::FileError*>(&error)) {
    NoteCause(fileError->Path(), fileError->Reason());
  }
}

// The scan's own texts arrive as the engine writes them; the window shows
// them in its language.
void ProgressWindow::SetLabel1(const std::string& text) {
  Label1().SetCaption(language::Translate(text));
}

engine::ScanOptions ProgressWindow::ChosenScan() {
  engine::ScanOptions options = WithChoices(ScanOptions(), Choices());
  // A receiver already in the options is kept. Otherwise they point into this window and must not
  // outlive it.
  if (Choices().skipUnreadable && options.unreadable == nullptr) options.unreadable = &unreadable_;
  return options;
}

// Shows one box at most, however many files have unreadable ranges.
void ProgressWindow::TellUnreadable() {
  for (const files::FileRanges& file : unreadable_.Files()) {
    if (file.ranges.empty()) continue;
    App().MsgBox(language::Translate(kUnreadableFilled), forms::MsgBoxIcon::Information,
                 forms::MsgBoxButtons::OkOnly, kMessageTitle);
    return;
  }
}

void ProgressWindow::SetLabel2(const std::string& text) { Label2().SetCaption(text); }

void ProgressWindow::DoEvents() { App().DoEvents(); }

void ProgressWindow::ErrorMessage(const std::string& text) { Fail(language::Translate(text)); }

void ProgressWindow::Fail(const std::string& text) {
  // Set before the box opens, so it already holds while the box is up.
  failureShown_ = text;
  ShowFailure(App(), text);
}

}  // namespace tavrolin::runs

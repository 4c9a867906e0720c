#include "runs/form2.h"

#include "runs/progress_window.h"

namespace tavrolin::runs {

namespace {

using forms::Alignment;
using forms::ControlKind;

const forms::Font kStatusFont{"ＭＳ Ｐゴシック", 12, false, false, 128};

forms::FormDesign Form2Design() {
  forms::FormDesign design;
  design.name = "Form2";
  design.caption = "取り出し中...";
  design.clientWidth = 4320;
  design.clientHeight = 1410;
  design.border = forms::BorderStyle::FixedSingle;
  design.controlBox = false;
  design.minButton = false;
  design.maxButton = false;

  forms::ControlDesign label1;
  label1.kind = ControlKind::Label;
  label1.name = "Label1";
  label1.geometry = {120, 240, 4095, 375};
  label1.caption = "Label1";
  label1.alignment = Alignment::Center;
  label1.font = kStatusFont;

  forms::ControlDesign label2;
  label2.kind = ControlKind::Label;
  label2.name = "Label2";
  label2.geometry = {3480, 960, 615, 255};
  label2.caption = "Label2";
  label2.alignment = Alignment::Right;

  forms::ControlDesign command1;
  command1.kind = ControlKind::CommandButton;
  command1.name = "Command1";
  command1.geometry = {1320, 840, 1815, 375};
  command1.caption = "中断";
  command1.tabIndex = 0;

  design.controls = {label1, label2, command1};
  return design;
}

}  // namespace

Form2::Form2(forms::Application& app, files::FileSystem& fs) : Form(app, Form2Design()), fs_(fs) {
  OnLoad = [this] { Form_Load(); };
  Command1().OnClick = [this] { Command1_Click(); };
}

void Form2::Main(const std::string& Src, const std::string& OutDir) {
  abortRequested_ = false;
  Show(forms::ShowMode::Modeless);
  // The window has no close box: it must go whatever escapes the scan.
  struct UnloadOnExit {
    Form2& form;
    ~UnloadOnExit() { form.Unload(); }
  } unloadOnExit{*this};
  try {
    engine::ExtractWaves(fs_, Src, OutDir, "Wav", *this, scanOptions_);
  } catch (const files::FileError& error) {
    // The length could not be read: the file went away after the checks.
    ErrorMessage(engine::texts::kOpenFailed);
    if (scanOptions_.failureNotes != nullptr && !error.Reason().empty()) {
      scanOptions_.failureNotes->FailureCause(error.Path(), error.Reason());
    }
  }
}

void Form2::Form_Load() {
  Label1().SetCaption("");
  Label2().SetCaption("");
  CentreOnScreen(*this);
}

void Form2::Command1_Click() { abortRequested_ = true; }

void Form2::SetLabel1(const std::string& text) { Label1().SetCaption(text); }

void Form2::SetLabel2(const std::string& text) { Label2().SetCaption(text); }

void Form2::DoEvents() { App().DoEvents(); }

void Form2::ErrorMessage(const std::string& text) { ShowFailure(App(), text); }

}  // namespace tavrolin::runs

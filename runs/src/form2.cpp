#include "runs/form2.h"

namespace tavrolin::runs {

namespace {

forms::FormDesign Form2Design() {
  forms::FormDesign design = progress_design::Window("Form2", 1410);
  design.controls = {
      progress_design::StatusLabel(240),
      progress_design::PercentLabel(960),
      progress_design::StopButton(840),
  };
  return design;
}

}  // namespace

Form2::Form2(forms::Application& app, files::FileSystem& fs)
    : ProgressWindow(app, Form2Design()), fs_(fs) {}

void Form2::Main(const std::string& Src, const std::string& OutDir) {
  SetAbortRequested(false);
  // The length could not be read: the file went away after the checks.
  RunShown<files::FileError>(
      [&] {
        engine::ExtractWaves(fs_, Src, OutDir, "Wav", *this, WithChoices(ScanOptions(), Choices()));
      },
      engine::texts::kOpenFailed);
}

}  // namespace tavrolin::runs

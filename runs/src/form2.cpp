#include "runs/form2.h"

#include <vector>

#include "runs/run_report.h"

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
  const engine::ScanOptions options = ChosenScan();
  // The report replaces the file of its name, unless that is the data file.
  files::KeepingFileSystem keeping(fs_, [&Src] {
    return std::vector<files::KeptFile>{{Src, "is the data file being scanned"}};
  });
  RunReports report;
  StartReport(report, Choices(), keeping, OutDir, {"Tavrolin", "search", Src, OutDir},
              options.rule);
  // The length could not be read: the file went away after the checks.
  RunShown<files::FileError>(
      [&] { engine::ExtractWaves(fs_, Src, OutDir, "Wav", *this, Reported(report, options)); },
      engine::texts::kOpenFailed);
  TellUnreadable();
  FinishReport(report, StopPressed(), FailureShown(), Choices(), App(), fs_, OutDir);
}

}  // namespace tavrolin::runs

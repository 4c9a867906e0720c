#include "runs/run_report.h"

#include <exception>

namespace tavrolin::runs {

void StartReport(report::ReportSink& sink, const RunChoices& choices, files::FileSystem& fs,
                 const std::string& outDir, const std::vector<std::string>& command,
                 engine::ScanRule rule) {
  if (!choices.report) return;
  try {
    sink.StartReport(fs, fs.Join(outDir, kReportFile), report::ReportFormat::Csv, command, rule);
  } catch (const std::exception&) {
    // The run goes on without it.
  }
}

engine::ScanOptions Reported(report::ReportSink& sink, const engine::ScanOptions& options) {
  return sink.Reporting() ? sink.InFront(options) : options;
}

void FinishReport(report::ReportSink& sink, bool stopped, const std::string& failure) {
  const report::RunEnding ending = !failure.empty() ? report::RunEnding::Failed
                                   : stopped        ? report::RunEnding::Stopped
                                                    : report::RunEnding::EndOfData;
  sink.Finish(ending, failure);
}

}  // namespace tavrolin::runs

#include "runs/run_report.h"

#include <exception>

#include "language/language.h"
#include "runs/progress_window.h"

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

void FinishReport(forms::Application& app, report::ReportSink& sink, bool stopped,
                  const std::string& failure) {
  const report::RunEnding ending = !failure.empty() ? report::RunEnding::Failed
                                   : stopped        ? report::RunEnding::Stopped
                                                    : report::RunEnding::EndOfData;
  sink.Finish(ending, failure);
  const report::ReportSink::ReportFailure& failed = sink.Failure();
  if (failed.path.empty()) return;
  ShowFailure(app, language::Format(kReportNotWritten, {failed.path}) + "\r\n" + failed.reason);
}

}  // namespace tavrolin::runs

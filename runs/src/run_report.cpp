/*
 * Starts, feeds and closes a run's two reports, a CSV file and an HTML page in the output folder.
 * StartReport comes first, Reported then puts the sinks that are reporting in front of the scan's
 * options, and FinishReport closes both, tells of failures and opens the page if asked.
 */
#include "runs/run_report.h"

#include <exception>

#include "language/language.h"
#include "runs/progress_window.h"

namespace tavrolin::runs {

namespace {

void Start(report::ReportSink& sink, files::FileSystem& fs, const std::string& path,
           report::ReportFormat format, const std::vector<std::string>& command,
           engine::ScanRule rule) {
  try {
    sink.StartReport(fs, path, format, command, rule);
  } catch (const std::exception&) {
    // The run goes on without it.
  }
}

// A box naming the report that could not be made or written whole.
void SayIfNotWritten(forms::Application& app, const report::ReportSink& sink) {
  const report::ReportSink::ReportFailure& failed = sink.Failure();
  // An empty path means nothing failed.
  if (failed.path.empty()) return;
  ShowFailure(app, language::Format(kReportNotWritten, {failed.path}) + "\r\n" + failed.reason);
}

}  // namespace

void StartReport(RunReports& reports, const RunChoices& choices, files::FileSystem& fs,
                 const std::string& outDir, const std::vector<std::string>& command,
                 engine::ScanRule rule) {
  if (choices.report) {
    Start(reports.csv, fs, fs.Join(outDir, kReportFile), report::ReportFormat::Csv, command, rule);
  }
  // Opening the results needs the page, so openResults alone starts the page without the CSV file.
  if (choices.report || choices.openResults) {
    Start(reports.page, fs, fs.Join(outDir, kReportPage), report::ReportFormat::Html, command,
          rule);
  }
}

engine::ScanOptions Reported(RunReports& reports, const engine::ScanOptions& options) {
  engine::ScanOptions reported = options;
  if (reports.csv.Reporting()) reported = reports.csv.InFront(reported);
  // With both reporting, the page goes in front of options that already include the CSV sink.
  if (reports.page.Reporting()) reported = reports.page.InFront(reported);
  return reported;
}

void FinishReport(RunReports& reports, bool stopped, const std::string& failure,
                  const RunChoices& choices, forms::Application& app, files::FileSystem& fs,
                  const std::string& outDir) {
  // A failure outweighs a stop: a stopped run with a failure text ends as Failed.
  const report::RunEnding ending = !failure.empty() ? report::RunEnding::Failed
                                   : stopped        ? report::RunEnding::Stopped
                                                    : report::RunEnding::EndOfData;
  reports.csv.Finish(ending, failure);
  // Asked before Finish, after which the sink may no longer count as reporting.
  const bool paged = reports.page.Reporting();
  reports.page.Finish(ending, failure);
  SayIfNotWritten(app, reports.csv);
  SayIfNotWritten(app, reports.page);
  if (choices.openResults && paged) {
    // As the help page: a page nothing on the desktop opens is said, not lost.
    constexpr int kShellOpened = 32;
    const std::string page = fs.Join(outDir, kReportPage);
    // ShellExecute returns more than 32 on success, so 33 passes quietly and 2 brings up the box.
    if (app.ShellExecute({"open", page, "", forms::ShellExecuteRequest{}.show}) <= kShellOpened) {
      ShowFailure(app, language::Format("%s\r\nを開けませんでした。", {page}));
    }
  }
}

}  // namespace tavrolin::runs

// The desktop programs' reports: kReportFile (the command line's CSV form)
// and kReportPage (its results page) in the output folder, replaced each
// run, one record per wave as it is written.
#pragma once

#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "report/report_sink.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

// The message, at the end of a run, when one of its reports could not be
// made or written whole; %s: the report's path.
inline constexpr const char* kReportNotWritten = "レポート %s を書き出せませんでした。";

// The two reports of a run, each fed by the scan.
struct RunReports {
  report::ReportSink csv;
  report::ReportSink page;
};

// Starts the reports the choices ask for; one that cannot be made is left
// out for the run, as the waves matter more than their report, and
// FinishReport says so. command: what the run was asked, for the first
// record.
void StartReport(RunReports& reports, const RunChoices& choices, files::FileSystem& fs,
                 const std::string& outDir, const std::vector<std::string>& command,
                 engine::ScanRule rule);

// The options with the reports hearing the scan ahead of their own sink
// while they report; unchanged otherwise.
engine::ScanOptions Reported(RunReports& reports, const engine::ScanOptions& options);

// The closing records: stopped when the stop button ended the run, failed with
// failure's text when one was shown. A report that could not be made or
// written whole gets a failure box naming it and the system's reason. Then,
// when the choices ask, the page is handed to the shell as the help page is,
// to open in the default browser.
void FinishReport(RunReports& reports, bool stopped, const std::string& failure,
                  const RunChoices& choices, forms::Application& app, files::FileSystem& fs,
                  const std::string& outDir);

}  // namespace tavrolin::runs

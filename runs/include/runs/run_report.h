// The desktop programs' report: kReportFile in the output folder, replaced
// each run, in the command line's CSV form, one record per wave as it is
// written.
#pragma once

#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "report/report_sink.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

// The message, at the end of a run, when its report could not be made or
// written whole; %s: the report's path.
inline constexpr const char* kReportNotWritten = "レポート %s を書き出せませんでした。";

// Starts the report in sink when choices ask for one; one that cannot be
// made is left out for the run, as the waves matter more than their report,
// and FinishReport says so. command: what the run was asked, for the first
// record.
void StartReport(report::ReportSink& sink, const RunChoices& choices, files::FileSystem& fs,
                 const std::string& outDir, const std::vector<std::string>& command,
                 engine::ScanRule rule);

// The options with sink hearing the scan ahead of their own sink while it
// reports; unchanged otherwise.
engine::ScanOptions Reported(report::ReportSink& sink, const engine::ScanOptions& options);

// The closing record: stopped when the stop button ended the run, failed with
// failure's text when one was shown. A report that could not be made or
// written whole ends with a failure box naming it and the system's reason.
void FinishReport(forms::Application& app, report::ReportSink& sink, bool stopped,
                  const std::string& failure);

}  // namespace tavrolin::runs

// The desktop programs' report: kReportFile in the output folder, replaced
// each run, in the command line's CSV form, one record per wave as it is
// written.
#pragma once

#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "report/report_sink.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

// Starts the report in sink when choices ask for one; one that cannot be
// made is left out, as the waves matter more than their report. command:
// what the run was asked, for the first record.
void StartReport(report::ReportSink& sink, const RunChoices& choices, files::FileSystem& fs,
                 const std::string& outDir, const std::vector<std::string>& command,
                 engine::ScanRule rule);

// The options with sink hearing the scan ahead of their own sink while it
// reports; unchanged otherwise.
engine::ScanOptions Reported(report::ReportSink& sink, const engine::ScanOptions& options);

// The closing record: stopped when the stop button ended the run, failed with
// failure's text when one was shown.
void FinishReport(report::ReportSink& sink, bool stopped, const std::string& failure);

}  // namespace tavrolin::runs

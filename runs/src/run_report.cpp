/*
 * Records a run in a CSV report by standing between the scan and the sink that was listening
 * before. Listening installs this object as the sink, each event is passed on to the former sink
 * before it is recorded, and Close writes the totals. DataStarted has to precede the waves of its
 * source, because WaveDone reports them under source_.
 */
#include "runs/run_report.h"

#include <exception>

#include "report/wave_info.h"
#include "runs/run_choices.h"
#include "tavrolin/version.h"

namespace tavrolin::runs {

RunReport::RunReport(bool wanted, files::FileSystem& fs, const std::string& outDir,
                     const std::vector<std::string>& command, engine::ScanRule rule)
    : rule_(rule) {
  if (!wanted) return;
  try {
    report_ =
        std::make_unique<report::Report>(fs.Join(outDir, kReportFile), report::ReportFormat::Csv);
  } catch (const std::exception&) {
    // The waves matter more than their report: the run goes on without it.
    return;
  }
  report_->Header(command, rule_, kVersion);
}

// Without a report the options go back unchanged, so the scan does not call this object; the event
// methods rely on that and use report_ unchecked. Options that already have this object as their
// sink must not be passed in, or next_ would point back to it and forwarding would never end.
engine::ScanOptions RunReport::Listening(engine::ScanOptions options) {
  if (!report_) return options;
  next_ = options.sink;
  options.sink = this;
  // The report names each wave's data file, which the scan tells with its details.
  options.details = true;
  return options;
}

void RunReport::DataStarted(const std::string& source, std::int64_t length,
                            engine::FileSystemImage image) {
  if (next_ != nullptr) next_->DataStarted(source, length, image);
  source_ = source;
  const std::string warning = report::FileSystemWarning(source, image);
  if (warning.empty()) return;
  ++warnings_;
  report_->Warning(source, warning);
}

void RunReport::WaveOpened(const std::string& path) {
  if (next_ != nullptr) next_->WaveOpened(path);
}

void RunReport::WaveDone(const engine::WaveRecord& wave) {
  if (next_ != nullptr) next_->WaveDone(wave);
  ++waves_;
  bytes_ += wave.outputBytes;
  const std::vector<std::string> warnings = report::WaveWarnings(wave, rule_);
  warnings_ += static_cast<std::int64_t>(warnings.size());
  const std::string sha256 = report::FileSha256(wave.path);
  std::string duplicateOf;
  if (!sha256.empty()) {
    // emplace leaves an existing entry alone, so of three identical waves the second and the third
    // both name the first. A wave without a digest takes no part in this.
    const auto [first, added] = firstWithDigest_.emplace(sha256, wave.path);
    if (!added) duplicateOf = first->second;
  }
  report_->Wave(wave, rule_, source_, sha256, duplicateOf, warnings);
}

// A failure outranks a stop in the closing line. Dropping report_ makes a second call do nothing,
// but no event may arrive afterwards.
void RunReport::Close(bool stopped, const std::string& failure) {
  if (!report_) return;
  const char* ended = !failure.empty() ? "failed" : stopped ? "stopped" : "end of data";
  report_->Closing(waves_, bytes_, warnings_, ended, failure);
  report_->Close();
  report_.reset();
}

}  // namespace tavrolin::runs

// The desktop programs' report: kReportFile in the output folder, replaced
// each run, in the command line's CSV form, one record per wave as it is
// written. Called on the host thread only, as every sink is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "report/report.h"

namespace tavrolin::runs {

class RunReport final : public engine::WaveSink {
 public:
  // With wanted false, or when the file cannot be created, nothing is written
  // and the scan options pass through unchanged. command: what the run was
  // asked, for the header.
  RunReport(bool wanted, files::FileSystem& fs, const std::string& outDir,
            const std::vector<std::string>& command, engine::ScanRule rule);
  ~RunReport() = default;
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // The options with this report listening ahead of their own sink.
  engine::ScanOptions Listening(engine::ScanOptions options);

  // The closing record: stopped when the stop button ended the run, failed
  // with failure's text when one was shown.
  void Close(bool stopped, const std::string& failure);

  void DataStarted(const std::string& source, std::int64_t length,
                   engine::FileSystemImage image) override;
  void WaveOpened(const std::string& path) override;
  void WaveDone(const engine::WaveRecord& wave) override;

 private:
  std::unique_ptr<report::Report> report_;
  engine::ScanRule rule_;
  engine::WaveSink* next_ = nullptr;
  std::string source_;
  std::map<std::string, std::string> firstWithDigest_;  // SHA-256 -> the first output
  std::int64_t waves_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t warnings_ = 0;
};

}  // namespace tavrolin::runs

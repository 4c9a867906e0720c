// --report FILE: one record per line as the run goes, JSON Lines or CSV by the
// file's extension, flushed after each record so that a run that stops or
// fails leaves a report that says how far it got.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/wave_info.h"

namespace tavrolin::report {

enum class ReportFormat { JsonLines, Csv };

// JsonLines for ".jsonl", Csv for ".csv"; none for anything else.
std::optional<ReportFormat> ReportFormatOf(const std::string& path);

class Report {
 public:
  // Throws std::runtime_error with the system's reason when path cannot be created.
  Report(const std::string& path, ReportFormat format);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void Header(const std::vector<std::string>& command, engine::ScanRule rule,
              const std::string& version);
  // A written wave; sha256 is of the output file, duplicateOf an earlier output
  // with the same bytes (empty: none).
  void Wave(const engine::WaveRecord& wave, engine::ScanRule rule, const std::string& source,
            const std::string& sha256, const std::string& duplicateOf,
            const std::vector<std::string>& warnings);
  void Warning(const std::string& source, const std::string& message);
  // ended: "end of data", "stopped" or "failed"; message: the failure's text.
  void Closing(std::int64_t waves, std::int64_t bytes, std::int64_t warnings,
               const std::string& ended, const std::string& message);

  // False once a write or the close has failed.
  bool Close();
  // The system's words for the first failed write or close; empty when none.
  std::string FailureReason() const;

 private:
  void Write(const Json& record);
  // Keeps the errno of the first failure.
  void Failed();

  std::string path_;
  ReportFormat format_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int error_ = 0;  // errno of the first failure, 0 when not known
};

// The SHA-256 of a file, in hex; empty when the file cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace tavrolin::report

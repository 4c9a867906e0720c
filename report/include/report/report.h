// --report FILE: one record per line as the run goes, JSON Lines or CSV by the
// file's extension, or a page to look at (.html), flushed after each record so
// that a run that stops or fails leaves a report that says how far it got.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "report/html_page.h"
#include "report/wave_info.h"

namespace tavrolin::report {

enum class ReportFormat { JsonLines, Csv, Html };

// JsonLines for ".jsonl", Csv for ".csv", Html for ".html"; none for anything else.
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
  // A data file as its scan starts.
  void DataFile(const std::string& source, std::int64_t length);
  // A written wave; sha256 is of the output file, duplicateOf an earlier output
  // with the same bytes (empty: none); the envelope is for the page's thumbnail.
  void Wave(const engine::WaveRecord& wave, engine::ScanRule rule, const std::string& source,
            const std::string& sha256, const std::string& duplicateOf,
            const std::vector<std::string>& warnings, const engine::Envelope& envelope = {});
  void Warning(const std::string& source, const std::string& message);
  // ended: "end of data", "stopped" or "failed"; message: the failure's text.
  void Closing(std::int64_t waves, std::int64_t bytes, std::int64_t warnings,
               const std::string& ended, const std::string& message);

  // False once a write or the close has failed.
  bool Close();

 private:
  void Write(const Json& record);
  void Put(const std::string& text);

  std::string path_;
  ReportFormat format_;
  std::optional<HtmlPage> page_;  // Html only
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// The SHA-256 of a file, in hex; empty when the file cannot be read.
std::string FileSha256(const std::string& path);

// What reading a written wave back tells, in one pass over its file.
struct OutputFacts {
  std::string sha256;  // empty when the file cannot be read
  engine::Envelope envelope;
};
OutputFacts ReadOutput(const engine::WaveRecord& wave);

}  // namespace tavrolin::report

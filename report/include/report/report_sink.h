// The one sink that counts what a run wrote, for the command line's closing
// line and for the report file alike: every printer is fed from the same
// counts, digests and warnings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "report/printer.h"

namespace tavrolin::report {

// What a run wrote, counted once.
struct Stats {
  std::int64_t waves = 0;       // waves whose files were closed
  std::int64_t bytes = 0;       // bytes in those files
  std::int64_t warnings = 0;    // warnings given, the data files' among them
  std::int32_t lastNumber = 0;  // the latest wave's number; 0 before the first
};

// How a run ended, as its report's closing record says it.
enum class RunEnding {
  EndOfData,  // every data file scanned to its end
  Stopped,    // by the user: the stop button, a signal
  Failed,     // a failure message was shown
};

// Told each warning once the sink has counted it, before it is reported.
class WarningNotes {
 public:
  virtual void Warned(const std::string& text) = 0;

 protected:
  ~WarningNotes() = default;
};

// Counts each wave and warning, and writes them to the report file when one
// was started. Called on the host thread only, as every sink is.
class ReportSink final : public engine::WaveSink {
 public:
  // notes: may be null.
  explicit ReportSink(WarningNotes* notes = nullptr) : notes_(notes) {}
  ~ReportSink() = default;
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  // From now on the records go to path, replacing whatever file stands
  // there, and the first is the run's: command is what the run was asked,
  // rule the scan's. Throws files::FileError when the file cannot be made.
  void StartReport(files::FileSystem& fs, const std::string& path, ReportFormat format,
                   const std::vector<std::string>& command, engine::ScanRule rule);

  // The options with this sink hearing the scan first and handing every call
  // on to their own sink, and with the details the records are made of.
  engine::ScanOptions InFront(engine::ScanOptions options);

  // True from StartReport to Finish.
  bool Reporting() const { return file_ != nullptr; }

  // The report file and the system's reason for the first thing that went
  // wrong with it (its creation, a write, the close); empty when nothing did.
  struct ReportFailure {
    std::string path;
    std::string reason;
  };
  const ReportFailure& Failure() const { return failure_; }
  const Stats& Counted() const { return stats_; }

  // The closing record with the counts and, when the run failed, message;
  // then the file is closed. False when the report was not written whole;
  // true when there is none.
  bool Finish(RunEnding ending, const std::string& message);
  // The system's words for the first thing that went wrong with the report;
  // empty when nothing did.
  const std::string& FailureReason() const { return failure_.reason; }

  void DataStarted(const std::string& source, std::int64_t length,
                   engine::FileSystemImage image) override;
  void WaveOpened(const std::string& path) override;
  void WaveLeftIncomplete(const std::string& path) override;
  void WaveDone(const engine::WaveRecord& wave) override;

 private:
  void Warn(const std::string& text);
  void Failed(const files::FileError& error);
  void Write(const std::string& text);
  void Put(const Json& record);

  WarningNotes* notes_;
  engine::WaveSink* next_ = nullptr;
  Stats stats_;
  // The report, once started.
  files::FileSystem* fs_ = nullptr;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<files::RawFile> file_;
  bool envelopes_ = false;  // the report draws each wave's outline
  bool failed_ = false;     // a write went wrong
  std::string path_;        // the report file
  ReportFailure failure_;
  std::map<std::string, std::string> firstWithDigest_;  // SHA-256 -> the first output
};

}  // namespace tavrolin::report

// The formats of a report file. The sink decides what each record holds and
// counts; a printer only spells records, so a new format is one printer file,
// one ReportFormat and one row of the table in printer.cpp (and the word for
// it in the command line's usage error, help, man page and completions).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "report/wave_info.h"

namespace tavrolin::report {

enum class ReportFormat { JsonLines, Csv, Html };

// The format a report file's name asks for by its extension (".jsonl",
// ".csv", ".html"); none for any other name.
std::optional<ReportFormat> ReportFormatOf(const std::string& path);

// Every field any record has, in a stable order (the CSV columns).
std::span<const char* const> ReportFields();

// Spells the records of one report file. Each record is a JSON object whose
// "record" field says what it is: "run" first, then "wave" and "warning" as
// the run goes, "end" last, with the sink's counts. What a printer returns is
// written and flushed at once, so that a run that stops or fails leaves a
// report that says how far it got.
class Printer {
 public:
  virtual ~Printer() = default;
  // The file's first bytes, before the "run" record (a header line).
  virtual std::string Begin() { return {}; }
  // One record, its line end included.
  virtual std::string Print(const Json& record) = 0;
  // A data file as its scan starts: no record of its own in a list of records.
  virtual std::string DataFile(const std::string& source, std::int64_t length) {
    static_cast<void>(source);
    static_cast<void>(length);
    return {};
  }
  // A wave's record, with the output's path as it is (the record's may have
  // lost bytes that are not UTF-8), its outline read back from the file and
  // its warnings in the run's language (the record's are in English).
  virtual std::string Wave(const Json& record, const std::string& outputPath,
                           const engine::Envelope& envelope,
                           const std::vector<std::string>& warningsSaid) {
    static_cast<void>(outputPath);
    static_cast<void>(envelope);
    static_cast<void>(warningsSaid);
    return Print(record);
  }
  // A "warning" record, and its message in the run's language.
  virtual std::string Warning(const Json& record, const std::string& said) {
    static_cast<void>(said);
    return Print(record);
  }
  // The file's last bytes, after the "end" record.
  virtual std::string End() { return {}; }
};

// path: where the report will stand (a page links to the outputs from there).
std::unique_ptr<Printer> MakePrinter(ReportFormat format, const std::string& path);

}  // namespace tavrolin::report

// The formats of a report file. The sink decides what each record holds and
// counts; a printer only spells records, so a new format is one printer file,
// one ReportFormat and one row of the table in printer.cpp.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "report/wave_info.h"

namespace tavrolin::report {

enum class ReportFormat { JsonLines, Csv };

// The format a report file's name asks for by its extension (".jsonl",
// ".csv"); none for any other name.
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
  virtual std::string Begin() const { return {}; }
  // One record, its line end included.
  virtual std::string Print(const Json& record) const = 0;
  // The file's last bytes, after the "end" record.
  virtual std::string End() const { return {}; }
};

std::unique_ptr<Printer> MakePrinter(ReportFormat format);

}  // namespace tavrolin::report

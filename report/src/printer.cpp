/*
 * Maps a report path's ending to a format, and a format to the printer that writes it. Both
 * lookups walk the same table, so an extension, its format and its maker stay together in one row.
 * The field names are handed out as a view of a static array, which stays valid for the whole run.
 */
#include "report/printer.h"

#include <cstring>

#include "printers.h"

namespace tavrolin::report {

namespace {

constexpr const char* kFields[] = {
    "record",       "schema",        "output",       "outputBytes",  "source",        "sourceBytes",
    "number",       "offset",        "size",         "declaredSize", "extent",        "status",
    "cutShort",     "missingBytes",  "guessed",      "padded",       "paddedBytes",   "damaged",
    "damagedBytes", "damagedRanges", "overlapsWave", "duplicateOf",  "form",          "formType",
    "codec",        "formatTag",     "channels",     "sampleRate",   "bitsPerSample", "duration",
    "legacyFinds",  "legacyMiss",    "sha256",       "warnings",     "message",       "program",
    "version",      "command",       "time",         "mode",         "waves",         "bytes",
    "ended",
};

struct KnownFormat {
  const char* extension;
  ReportFormat format;
  std::unique_ptr<Printer> (*make)(const std::string& path);
};

constexpr KnownFormat kFormats[] = {
    {".jsonl", ReportFormat::JsonLines, MakeJsonLinesPrinter},
    {".csv", ReportFormat::Csv, MakeCsvPrinter},
    {".html", ReportFormat::Html, MakeHtmlPrinter},
};

// The size test has to come first: for a text shorter than the ending, the unsigned subtraction
// would wrap to a huge position.
bool EndsWith(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

}  // namespace

// Case counts: "a.csv" gives Csv, "a.CSV" gives nullopt.
std::optional<ReportFormat> ReportFormatOf(const std::string& path) {
  for (const KnownFormat& known : kFormats) {
    if (EndsWith(path, known.extension)) return known.format;
  }
  return std::nullopt;
}

std::span<const char* const> ReportFields() { return kFields; }

// Null when no row has the format.
std::unique_ptr<Printer> MakePrinter(ReportFormat format, const std::string& path) {
  for (const KnownFormat& known : kFormats) {
    if (known.format == format) return known.make(path);
  }
  return nullptr;
}

}  // namespace tavrolin::report

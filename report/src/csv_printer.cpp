#include <algorithm>
#include <cstring>

#include "encoding/utf8.h"
#include "printers.h"

namespace tavrolin::report {

namespace {

// A CSV field, quoted when it holds a separator, a quote or a line break. A
// field a spreadsheet would take for a formula (a file name "=cmd|...", say)
// gets a leading "'", which it shows as text.
std::string CsvField(const std::string& value) {
  const bool formulaLike = !value.empty() && std::strchr("=+-@\t\r", value[0]) != nullptr;
  std::string text = formulaLike ? "'" + value : value;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Lists in one cell: stretches as "OFFSET+BYTES; ...", numbers apart by
// spaces, and texts, which may hold any separator, as a JSON array.
std::string CsvValue(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    if (std::any_of(value.begin(), value.end(),
                    [](const Json& item) { return item.is_string(); })) {
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    std::string joined;
    for (const Json& item : value) {
      if (!joined.empty()) joined += item.is_object() ? "; " : " ";
      joined += CsvValue(item);
    }
    return joined;
  }
  if (value.is_object()) {
    std::string joined;
    for (const Json& item : value) {
      if (!joined.empty()) joined += '+';
      joined += CsvValue(item);
    }
    return joined;
  }
  return value.dump();
}

// Every record on one line with every field, in ReportFields' order, the
// fields a record lacks left empty; lines end in CR LF, as spreadsheets expect.
class CsvPrinter final : public Printer {
 public:
  // A byte order mark first: without it, spreadsheets on a Japanese Windows
  // read the file in code page 932 and garble every path that is not ASCII.
  std::string Begin() override {
    std::string line = "\xEF\xBB\xBF";
    // Appended piece by piece (GCC 12 warns falsely of a + b at -O3).
    for (const char* field : ReportFields()) {
      if (line.size() > 3) line += ',';
      line += field;
    }
    line += "\r\n";
    return line;
  }

  std::string Print(const Json& record) override {
    std::string line;
    bool first = true;
    for (const char* field : ReportFields()) {
      if (!first) line += ',';
      first = false;
      if (!record.contains(field)) continue;
      const Json& value = record.at(field);
      // "warnings" counts in the closing record and lists in a wave's.
      line += CsvField(value.is_string() ? encoding::ToValidUtf8(value.get<std::string>())
                                         : CsvValue(value));
    }
    line += "\r\n";
    return line;
  }
};

}  // namespace

std::unique_ptr<Printer> MakeCsvPrinter(const std::string& /*path*/) {
  return std::make_unique<CsvPrinter>();
}

}  // namespace tavrolin::report

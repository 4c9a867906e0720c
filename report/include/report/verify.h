// tavrolin verify REPORT: the outputs a report names, checked against what it
// recorded of them (and, on request, against the data files they came from).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "report/wave_info.h"

namespace tavrolin::report {

// The records of a JSON Lines or CSV report, in order; a CSV record's cells
// as texts. Throws files::FileError (with the system's reason) when it cannot
// be read, std::runtime_error naming the line that is no record.
std::vector<Json> ReadReportRecords(files::FileSystem& fs, const std::string& path);

// What verify found of one output.
struct VerifyFinding {
  std::string path;  // the output, as the report names it
  std::string what;  // "missing", "size differs (...)", "changed", ...
};

struct VerifyCount {
  int checked = 0;    // wave records
  int differing = 0;  // of them, outputs not as recorded
  int unchecked = 0;  // data files not there, with --data
  std::string ended;  // the closing record's "ended"; empty when it has none
};

enum class AgainstData { No, Yes };

// Checks every output the records name: there, of the recorded size, with
// the recorded SHA-256; with AgainstData::Yes also equal to the bytes of the
// data file it came from, where that file is still there. Each output that
// differs, and each data file not there, is told to found as it is met.
VerifyCount Verify(files::FileSystem& fs, const std::vector<Json>& records, AgainstData data,
                   const std::function<void(const VerifyFinding&)>& found);

}  // namespace tavrolin::report

// What the desktop programs' options menu asks of a run.
#pragma once

namespace tavrolin::runs {

// Both off: the run the program has always made.
struct RunChoices {
  bool thorough = false;  // every offset, each candidate judged by its own chunks
  bool report = false;    // kReportFile in the output folder, replaced each run
  friend bool operator==(const RunChoices&, const RunChoices&) = default;
};

inline constexpr const char* kReportFile = "Tavrolin-report.csv";

}  // namespace tavrolin::runs

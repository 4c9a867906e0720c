// What the desktop programs' options menu asks of a run.
#pragma once

#include "engine/extract_waves.h"

namespace tavrolin::runs {

// All off: the run the program has always made.
struct RunChoices {
  bool thorough = false;     // every offset, each candidate judged by its own chunks
  bool report = false;       // kReportFile and kReportPage in the output folder, replaced each run
  bool openResults = false;  // kReportPage, made if need be, opened when the run ends
  bool skipUnreadable = false;  // read on past bytes the medium cannot give, as zeros
  friend bool operator==(const RunChoices&, const RunChoices&) = default;
};

inline constexpr const char* kReportFile = "Tavrolin-report.csv";
inline constexpr const char* kReportPage = "Tavrolin-report.html";

// The scan a run makes: the menu's thorough scan over what the caller set.
inline engine::ScanOptions WithChoices(engine::ScanOptions options, const RunChoices& choices) {
  if (choices.thorough) options.rule = engine::ScanRule::Thorough;
  return options;
}

}  // namespace tavrolin::runs

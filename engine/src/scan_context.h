// What every part of one scan shares: the call's arguments, the files in
// hand, and the failures the scan raises itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/scan_host.h"
#include "engine/scan_options.h"
#include "files/file_system.h"

namespace tavrolin::engine {

// The wave counter of one call: the search run's private one or the batch
// run's WaveCount, which is written back as soon as it is raised.
class WaveCounter {
 public:
  WaveCounter(std::int64_t value, std::int64_t limit, std::int16_t* hostCount)
      : value_(value), limit_(limit), hostCount_(hostCount) {}

  // False when the counter would leave its range.
  bool Raise() {
    if (value_ >= limit_) return false;
    ++value_;
    if (hostCount_ != nullptr) *hostCount_ = static_cast<std::int16_t>(value_);
    return true;
  }
  std::int64_t Value() const { return value_; }

 private:
  std::int64_t value_;
  std::int64_t limit_;
  std::int16_t* hostCount_;
};

// A failure the scan itself detects (a counter out of range, an output path
// naming the data file); it ends the call like a failed file operation.
struct ScanFailure {
  std::string path;
  std::string reason;  // empty: no file to name
};

// Clobber::Keep met something at an output name; nothing of it was touched.
struct ExistingKept {
  std::string path;
};

// Which message a failed file operation ends the call with.
enum class Region { Access, WriteOpen };

// The call's arguments, as every part of the scan sees them.
struct ScanCall {
  files::FileSystem& fs;
  const std::string& source;
  const std::string& outDir;
  const std::string& prefix;
  WaveCounter& counter;
  ScanHost& host;
  const ScanOptions& options;
  std::int64_t length;  // the data file's, as taken at the start
};

// What a failure has to close and report: it outlives the rest of the scan.
struct ScanState {
  std::unique_ptr<files::RawFile> data;
  std::unique_ptr<files::RawFile> output;  // the wave being written
  std::string outputPath;                  // its name
  Region region = Region::Access;
  bool endOfData = false;
};

}  // namespace tavrolin::engine

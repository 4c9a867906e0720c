// Reading on past bytes a medium cannot give: the ranges that failed, a file
// that stands zeros in their place, and the map file that lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"

namespace tavrolin::files {

// [begin, end) of a data file that could not be read. Untried bytes were
// skipped over inside a large failing area without being asked for.
struct UnreadableRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool tried = true;
  friend bool operator==(const UnreadableRange&, const UnreadableRange&) = default;
};

// The unreadable ranges of one data file, in order, neighbours of the same
// kind joined.
struct FileRanges {
  std::string source;
  std::int64_t length = 0;
  std::vector<UnreadableRange> ranges;
};

// The unreadable ranges of the data file being read, and of those read
// before it in the same run. Filled by the scan's thread only.
class UnreadableLog {
 public:
  // A new data file: what Add, Ranges and Within speak of from now on.
  void Begin(std::string source, std::int64_t length);
  // Every data file begun, in order, with its ranges.
  std::vector<FileRanges> Files() const;
  void Add(UnreadableRange range);
  const std::vector<UnreadableRange>& Ranges() const { return ranges_; }
  // The ranges cut to [begin, end).
  std::vector<UnreadableRange> Within(std::int64_t begin, std::int64_t end) const;
  std::int64_t Bytes() const;
  static std::int64_t Bytes(const std::vector<UnreadableRange>& ranges);
  bool Empty() const { return ranges_.empty(); }
  void Clear() { ranges_.clear(); }

 private:
  std::vector<FileRanges> earlier_;
  std::string source_;
  std::int64_t length_ = 0;
  bool begun_ = false;
  std::vector<UnreadableRange> ranges_;
};

// How the narrowing-down steps over a failing area: sector by sector at
// first, then, once this many bytes in a row failed, skipping ahead with a
// step that doubles up to the largest, as a rescue tool does on a scratched
// disc, so that a large bad area costs few reads.
struct SkipSteps {
  std::int64_t triedInARow = 8 << 10;
  std::int64_t firstStep = 8 << 10;
  std::int64_t largestStep = 1 << 20;
};

// file, whose reads never fail for the medium's sake: a read that fails is
// narrowed down to the sectors that fail (file.SectorSize()), which read as
// zeros and go into log with the bytes skipped untried. The file is read,
// never mapped. A file cut short still fails as it would.
std::unique_ptr<RawFile> SkippingUnreadable(std::unique_ptr<RawFile> file, UnreadableLog& log,
                                            SkipSteps steps = {});

// The ranges of a data file of length bytes as a map file of a rescue tool
// (ddrescue's format): every byte finished but those of ranges, bad ('-') or
// not tried ('?'). commandLine goes into a comment.
std::string RescueMap(const std::vector<UnreadableRange>& ranges, std::int64_t length,
                      std::string_view commandLine);

}  // namespace tavrolin::files

// Where the thorough scan gets its candidates: the offsets of the RIFF-family
// tags, in order. One small interface, so a faster finder can take its place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "candidate_finder.h"
#include "data_window.h"

namespace tavrolin::engine {

class CandidateSource {
 public:
  virtual ~CandidateSource() = default;
  // The next tag's offset below limit, after the one returned last; -1 when
  // there is none below limit (the next call may pass a larger limit).
  virtual std::int64_t Next(std::int64_t limit) = 0;
  // What the search saw around the tag Next returned last, when it keeps it.
  virtual const Candidate* Found() const { return nullptr; }
};

// "RIFF", "RIFX", "RF64" and "BW64": the bytes at hand are filtered on their
// first two bytes, 16 at a time where SSE2 is there, and each hit checked whole.
class TagFinder final : public CandidateSource {
 public:
  TagFinder(DataWindow& window, std::int64_t length, std::int64_t from = 0)
      : window_(window), length_(length), from_(from) {}

  std::int64_t Next(std::int64_t limit) override;

 private:
  DataWindow& window_;
  std::int64_t length_;
  std::int64_t from_;
};

// The shared candidate finder over a mapped data file, searching ahead on
// worker threads where it has them.
class FinderSource final : public CandidateSource {
 public:
  FinderSource(std::span<const std::uint8_t> mapped, int workers, std::size_t windowBytes,
               ScanThreads* threads = nullptr, int followAhead = 0,
               const CandidateJudge* judge = nullptr, HostWait* wait = nullptr);
  std::int64_t Next(std::int64_t limit) override;
  const Candidate* Found() const override { return found_; }
  // For the write-ahead's planner to follow.
  CandidateFinder& Finder() { return finder_; }

 private:
  CandidateFinder finder_;
  std::int64_t from_ = 0;
  // The finder's own, valid until it is asked again, which only Next does:
  // no copies of them per candidate.
  const Candidate* pending_ = nullptr;  // found, but not below the last limit
  const Candidate* found_ = nullptr;    // the one Next returned last
  bool exhausted_ = false;
};

// The four tags, "RIFF" first (index 0).
inline constexpr std::array<Tag, 4> kFamilyTags = {Tag{'R', 'I', 'F', 'F'}, Tag{'R', 'I', 'F', 'X'},
                                                   Tag{'R', 'F', '6', '4'},
                                                   Tag{'B', 'W', '6', '4'}};
inline std::vector<Tag> FamilyTags() { return {kFamilyTags.begin(), kFamilyTags.end()}; }

// Whether the candidate's kept bytes show a first chunk id that no wave has,
// where the data (length bytes) holds that chunk's header: WalkWave would
// then say no wave.
bool FirstChunkRulesOut(const Candidate& found, std::int64_t length);

// The index of the first tag that starts in bytes[0, starts), or -1. The
// bytes [0, starts + 3) must be readable.
std::int64_t FindFamilyTag(const std::uint8_t* bytes, std::size_t starts);

}  // namespace tavrolin::engine

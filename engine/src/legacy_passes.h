// The legacy rule's scan: one pass per 8-byte block, each looking at the
// block's first 0x52, the host called as the rule calls it. Most passes call
// no host and are run in bulk, from the candidates of the search over a
// mapped file or straight from the bytes at hand.
#pragma once

#include <cstdint>

#include "candidate_finder.h"
#include "engine/wave_header.h"
#include "scan_context.h"
#include "scan_resources.h"
#include "wave_writer.h"

namespace tavrolin::engine {

class LegacyPasses {
 public:
  LegacyPasses(const ScanCall& call, ScanState& state, ScanResources& resources, WaveWriter& writer)
      : call_(call), state_(state), resources_(resources), writer_(writer) {}

  // Until the end of the data or a stop.
  void Run();

 private:
  class Details;

  // Source: a CandidateFinder, or TallyCandidates.
  template <class Source>
  void RunPassesToCandidate(Source& source);
  // On the read path, the passes over the bytes the tally has searched;
  // false where it has not searched them.
  bool RunPassesToKnownTags();
  void RunQuietPasses();
  bool RunPass();
  void Extract(std::int64_t start, const WaveHeader& header);
  void AddDetails(std::int64_t start, std::int32_t riffSize, WaveRecord& record);

  const ScanCall& call_;
  ScanState& state_;
  ScanResources& resources_;
  WaveWriter& writer_;

  std::int64_t position_ = 0;  // 0-based start of the next block
  std::int32_t countdown_ = 0;
  const Candidate* next_ = nullptr;  // the next "RIFF" not yet passed; the finder's
  std::int64_t noneBefore_ = 0;      // with next_ null: no "RIFF" before this offset
};

}  // namespace tavrolin::engine

// During a legacy scan, the waves the thorough rule would find besides: each
// candidate judged as the thorough walk judges it, from the bytes the search
// kept, without a second pass over the data.
#pragma once

#include <cstdint>
#include <span>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/legacy_rule.h"
#include "engine/scan_options.h"
#include "scan_bytes.h"

namespace tavrolin::engine {

// Most candidates of dense data are no wave: decided from the bytes the
// search kept (its after bytes all the data's), before any walk.
bool RuledOutByKeptBytes(const Candidate& candidate, std::int64_t length);

// Walks each candidate as the thorough walk would, on the finder's workers,
// where the search has just brought its bytes in: the scan's own thread then
// only follows the legacy rule's course.
// reach: how far a walk may search for the tag that ends a wave of unknown
// size; one that needs more is left to that thread.
class ThoroughJudge final : public CandidateJudge {
 public:
  explicit ThoroughJudge(std::int64_t reach) : reach_(reach) {}
  void Judge(std::span<const std::uint8_t> data, std::span<Candidate> candidates) const override;

 private:
  std::int64_t reach_;
};

class ThoroughTallier final : public CandidateObserver {
 public:
  ThoroughTallier(DataWindow& window, std::int64_t length, ThoroughTally& tally);
  void Passed(const Candidate& candidate) override;

 private:
  WindowBytes bytes_;
  LegacyRule legacy_;
  std::int64_t length_;
  ThoroughTally& tally_;
};

// The same where no search ran ahead: every tag of the data, read through the window.
void TallyByReading(DataWindow& window, std::int64_t length, ThoroughTally& tally);

}  // namespace tavrolin::engine

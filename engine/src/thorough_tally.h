// During a legacy scan, the waves the thorough rule would find besides: each
// candidate judged as the thorough walk judges it, from the bytes the search
// kept, without a second pass over the data.
#pragma once

#include <cstdint>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/legacy_rule.h"
#include "engine/scan_options.h"
#include "scan_bytes.h"

namespace tavrolin::engine {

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

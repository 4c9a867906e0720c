// How the data's bytes reach the scan, built once per call: the window over
// the data file, the search for candidates ahead of the scan over a mapped
// file, and the writing of waves ahead of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/scan_threads.h"
#include "scan_context.h"
#include "tag_finder.h"
#include "thorough_tally.h"
#include "wave_prewriter.h"

namespace tavrolin::engine {

class ScanResources {
 public:
  ScanResources(const ScanCall& call, files::RawFile& data);
  ScanResources(const ScanResources&) = delete;
  ScanResources& operator=(const ScanResources&) = delete;
  ~ScanResources() = default;

  // Starts the search and the writing ahead over a mapped file; a file read
  // in chunks is searched as it is read, in order, on the calling thread.
  void StartSearch();

  DataWindow& Window() { return window_; }
  // The legacy rule's search for "RIFF" (every tag of the family where the
  // scan gives details); null for a file read in chunks.
  CandidateFinder* Finder() { return finder_ ? &*finder_ : nullptr; }
  // The thorough rule's candidates: every tag of the family.
  CandidateSource& Candidates() { return *candidates_; }
  // Null where no wave is written ahead.
  WavePrewriter* Prewriter() { return prewriter_ ? &*prewriter_ : nullptr; }
  // At the end of the data of a legacy scan: the tally of ScanOptions::tally
  // made whole.
  void FinishTally();

 private:
  bool UnnamedFilesThere() const;

  const ScanCall& call_;
  // The call's own threads, where the caller gives none; they outlive the
  // finder and the prewriter, whose tasks run on them.
  std::optional<ScanThreads> ownThreads_;
  DataWindow window_;
  // A TagFinder reads through the window, so the candidates are declared
  // after it. The threads of the finder and the prewriter read the data
  // file's mapping, which the caller closes only once all this is gone;
  // neither depends on the other.
  // Used by the finder's workers, so declared before it; its walks search
  // about as far as one search job.
  ThoroughJudge judge_;
  std::optional<CandidateFinder> finder_;        // legacy
  std::unique_ptr<CandidateSource> candidates_;  // thorough
  std::optional<WavePrewriter> prewriter_;
  std::optional<ThoroughTallier> tallier_;  // sees the finder's candidates
};

// Tells the sink that the data is open, and what it looks like.
void AnnounceData(const ScanCall& call, DataWindow& window);

}  // namespace tavrolin::engine

// How the data's bytes reach the scan, built once per call: the window over
// the data file, the search for candidates ahead of the scan over a mapped
// file, and the writing of waves ahead of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/scan_threads.h"
#include "host_wait.h"
#include "read_tally.h"
#include "scan_context.h"
#include "tag_finder.h"
#include "thorough_tally.h"
#include "wave_prewriter.h"

namespace tavrolin::engine {

// The host's side of the scan's waits: an events step at least every
// kWaitStep, the percentage of the data waited for, and a stop acted on. A
// stop while no wave is being written ends the scan at once; one while a
// wave is, once the wave has had kStopGrace to be finished, so that on a
// medium that keeps up the wave is written whole, as always.
class ScanWaitSteps final : public HostWait {
 public:
  static constexpr std::chrono::milliseconds kStopGrace{300};

  ScanWaitSteps(const ScanCall& call, const ScanState& state) : call_(call), state_(state) {}
  void Step(std::int64_t at) override;
  bool AtHand(std::int64_t offset, std::int64_t count) override {
    return state_.data->AtHand(offset, count);
  }
  // Whether these steps showed a percentage beyond offset: the scan's own
  // percentage for offset would then go backwards, and is left out.
  bool ShowedBeyond(std::int64_t offset) const { return offset < shownTo_; }

 private:
  const ScanCall& call_;
  const ScanState& state_;
  std::string shown_;          // the percentage these steps showed last
  std::int64_t shownTo_ = -1;  // the furthest offset they showed
  std::optional<Clock::time_point> stopSeen_;
};

class ScanResources {
 public:
  // data: state's data file, open. written: its waves, written ahead by the
  // run (FilesAhead).
  // found: every candidate of the data as the legacy search finds them
  // (LegacySearch), found by the run too.
  ScanResources(const ScanCall& call, ScanState& state,
                std::optional<std::vector<WrittenWave>> written = std::nullopt,
                std::optional<std::vector<Candidate>> found = std::nullopt);
  ScanResources(const ScanResources&) = delete;
  ScanResources& operator=(const ScanResources&) = delete;
  ~ScanResources() = default;

  // Starts the search and the writing ahead over a mapped file; a file read
  // in chunks is searched as it is read, in order, on the calling thread.
  void StartSearch();

  DataWindow& Window() { return window_; }
  // Label2 for the scan at offset, unless a wait showed more already: the
  // percentage never goes back.
  void ShowPercentage(std::int64_t offset);
  // The legacy rule's search for "RIFF" (every tag of the family where the
  // scan gives details); null for a file read in chunks.
  CandidateFinder* Finder() { return finder_ ? &*finder_ : nullptr; }
  // Whether the tally is counted from the bytes the scan reads: it then
  // needs every byte read, wave bodies too.
  bool TalliesReads() const { return readTally_.has_value(); }
  // The tally counted from the bytes as the scan reads them; null where there is none.
  const ReadTally* TallyOfReads() const { return readTally_ ? &*readTally_ : nullptr; }
  // Where the bytes the tally still needs start: the end of those it has
  // seen, or -1 where it needs no more.
  std::int64_t TallyNeedsFrom() const { return readTally_ ? readTally_->SeenTo() : -1; }
  // The thorough rule's candidates: every tag of the family.
  CandidateSource& Candidates() { return *candidates_; }
  // Null where no wave is written ahead.
  WavePrewriter* Prewriter() { return prewriter_ ? &*prewriter_ : nullptr; }
  // At the end of the data of a legacy scan: the tally of ScanOptions::tally
  // made whole. False where it is left uncounted rather than read the data
  // file again.
  bool FinishTally();

 private:
  bool UnnamedFilesThere() const;
  bool MayReadAgain() const;
  void ReadTheRest();

  const ScanCall& call_;
  std::optional<std::vector<WrittenWave>> written_;  // until StartSearch
  std::optional<std::vector<Candidate>> found_;      // read by finder_
  // The call's own threads, where the caller gives none; they outlive the
  // finder and the prewriter, whose tasks run on them.
  std::optional<ScanThreads> ownThreads_;
  ScanWaitSteps waitSteps_;
  DataWindow window_;
  bool mayWait_;  // the data's medium may keep the scan waiting
  // A TagFinder reads through the window, so the candidates are declared
  // after it. The threads of the finder and the prewriter read the data
  // file's mapping, which the caller closes only once all this is gone;
  // neither depends on the other.
  // Used by the finder's workers, so declared before it; its walks search
  // about as far as one search job.
  ThoroughJudge judge_;
  std::optional<CandidateFinder> finder_;        // legacy
  std::unique_ptr<CandidateSource> candidates_;  // thorough
  // The planner follows the finder of either: declared after both.
  std::optional<WavePrewriter> prewriter_;
  std::optional<ThoroughTallier> tallier_;  // sees the finder's candidates
  std::optional<ReadTally> readTally_;      // watches the window's reads
};

// What the legacy rule's search looks for in a scan of options, in
// windows of its size; judge: whether each candidate is weighed too.
FinderOptions LegacySearch(const ScanOptions& options, bool& judge);

// Tells the sink that the data is open, and what it looks like.
void AnnounceData(const ScanCall& call, DataWindow& window);

}  // namespace tavrolin::engine

#include "scan_resources.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/extract_waves.h"
#include "engine/file_system_image.h"
#include "engine/legacy_rule.h"
#include "engine/scan_format.h"
#include "thread_budget.h"

namespace tavrolin::engine {
namespace {

// Slots the finder keeps for the planner to read ahead, each a list of up
// to 1 MiB: a bound on memory where tests make the windows tiny.
constexpr std::int64_t kMostWindowsFollowed = 16;

}  // namespace

void ScanWaitSteps::Step(std::int64_t at) {
  Stepped();
  shownTo_ = std::max(shownTo_, std::min(at, call_.length));
  std::string shown = FormatPercentage(std::min(at, call_.length), call_.length);
  if (shown != shown_) {
    shown_ = shown;
    call_.host.SetLabel2(shown_);
  }
  call_.host.DoEvents();
  // The scan sets the flag itself at the end of the data: that is no stop.
  if (state_.endOfData || !call_.host.AbortRequested()) {
    stopSeen_.reset();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (state_.output == nullptr || (stopSeen_ && now - *stopSeen_ >= kStopGrace)) {
    throw StoppedWhileWaiting{};
  }
  if (!stopSeen_) stopSeen_ = now;
}

FinderOptions LegacySearch(const ScanOptions& options, bool& judge) {
  FinderOptions search;
  // The details look for the first wave hidden in each wave's extent
  // among the same candidates, so they need every tag of the family;
  // the passes take only "RIFF" (index 0).
  search.tags =
      options.details || options.tally != nullptr ? FamilyTags() : std::vector<Tag>{kFamilyTags[0]};
  search.markByte = legacy::kStartByte;
  search.windowBytes = options.searchWindowBytes;
  // The tally weighs every candidate: on the workers, beside the search.
  judge = options.tally != nullptr;
  return search;
}

ScanResources::ScanResources(const ScanCall& call, ScanState& state,
                             std::optional<std::vector<WrittenWave>> written,
                             std::optional<std::vector<Candidate>> found)
    : call_(call),
      written_(std::move(written)),
      found_(std::move(found)),
      waitSteps_(call, state),
      window_(*state.data, call.length, call.options.readChunkBytes,
              std::max<std::size_t>(legacy::kCopyChunk, WaveRecord::kLeadBytes), &waitSteps_),
      mayWait_(state.data->MayWait()),
      judge_(static_cast<std::int64_t>(call.options.searchWindowBytes)) {}

void ScanResources::ShowPercentage(std::int64_t offset) {
  if (waitSteps_.ShowedBeyond(offset)) return;
  call_.host.SetLabel2(FormatPercentage(offset, call_.length));
}

void ScanResources::StartSearch() {
  const ScanOptions& options = call_.options;
  auto mapped = window_.Mapped(0, static_cast<std::size_t>(call_.length));
  if (mapped.empty()) {
    if (options.rule == ScanRule::Thorough) {
      candidates_ = std::make_unique<TagFinder>(window_, call_.length);
    } else if (options.tally != nullptr) {
      // Counted from the bytes as the scan reads them.
      window_.Watch(&readTally_.emplace(call_.length));
    }
    return;
  }
  ThreadNeeds needs{options.threads, call_.length, options.searchWindowBytes, true,
                    options.output == OutputMode::Write};
  needs.fromBytes = options.threadsFromBytes;
  ThreadPlan plan = PlanThreads(needs);
  // Asked only where it would be used: it makes a file.
  if (plan.WritesAhead() && !UnnamedFilesThere()) {
    needs.writeAheadPossible = false;
    plan = PlanThreads(needs);
  }
  ScanThreads* threads = options.scanThreads;
  if (threads == nullptr && plan.Total() > 0) threads = &ownThreads_.emplace(plan.Total());
  PrewriterOptions writing;
  // The planner reads the finder's windows as far ahead as it may write.
  const int followAhead =
      plan.WritesAhead()
          ? static_cast<int>(std::clamp<std::int64_t>(
                writing.aheadBytes /
                    static_cast<std::int64_t>(std::max<std::size_t>(options.searchWindowBytes, 1)),
                1, kMostWindowsFollowed))
          : 0;
  CandidateFinder* followed = nullptr;
  if (options.rule == ScanRule::Thorough) {
    // The thorough walk weighs every candidate too: on the workers as well.
    auto source = std::make_unique<FinderSource>(mapped, plan.searchWorkers,
                                                 options.searchWindowBytes, threads, followAhead,
                                                 &judge_, mayWait_ ? &waitSteps_ : nullptr);
    followed = &source->Finder();
    window_.Trust(followed);
    candidates_ = std::move(source);
  } else {
    bool judged = false;
    FinderOptions finderOptions = LegacySearch(options, judged);
    finderOptions.workers = plan.searchWorkers;
    finderOptions.threads = threads;
    if (judged) finderOptions.judge = &judge_;
    if (found_) finderOptions.found = &*found_;
    finderOptions.followAhead = followAhead;
    if (mayWait_) finderOptions.wait = &waitSteps_;
    finder_.emplace(mapped, std::move(finderOptions));
    followed = &*finder_;
    window_.Trust(followed);
    if (options.tally != nullptr) {
      tallier_.emplace(window_, call_.length, *options.tally);
      finder_->Observe(&*tallier_);
    }
  }
  writing.rule = options.rule;
  if (written_) {
    prewriter_.emplace(mapped, call_.fs, call_.outDir, writing, std::move(*written_));
    written_.reset();
    return;
  }
  if (!plan.WritesAhead()) return;
  writing.writers = plan.writers;
  writing.threads = threads;
  if (mayWait_) writing.wait = &waitSteps_;
  prewriter_.emplace(mapped, *followed, call_.fs, call_.outDir, writing);
}

// Waves are written ahead of the scan only into files that have no name
// until the scan gives them one: where the folder's file system has none,
// nothing can be.
bool ScanResources::UnnamedFilesThere() const {
  return call_.fs.CreateUnnamed(call_.outDir) != nullptr;
}

bool ScanResources::FinishTally() {
  ThoroughTally* tally = call_.options.tally;
  if (tally == nullptr || call_.options.rule != ScanRule::Legacy) return true;
  if (finder_) {
    finder_->PassTheRest();
    return true;
  }
  if (readTally_) {
    ReadTheRest();
    window_.Watch(nullptr);
    if (readTally_->Finish(*tally)) return true;
  }
  if (!MayReadAgain()) return false;
  TallyByReading(window_, call_.length, *tally);
  return true;
}

// The passes end before the last few bytes, which none of them looks at,
// and a tag may start there: read once, for the tally.
void ScanResources::ReadTheRest() {
  constexpr std::int64_t kMostRest = std::int64_t{1} << 20;
  const std::int64_t seen = readTally_->SeenTo();
  if (seen < 0 || seen >= call_.length || call_.length - seen > kMostRest) return;
  std::vector<std::uint8_t> rest(static_cast<std::size_t>(call_.length - seen));
  try {
    window_.ReadInto(seen, rest);
  } catch (const files::FileError&) {
    // Then the count is not made: Finish says so.
  }
}

// A data file read in chunks is counted by reading it again: never where
// that makes a damaged medium or a drive go through it a second time, for
// a hint.
bool ScanResources::MayReadAgain() const {
  if (call_.options.unreadable != nullptr) return false;
  try {
    return call_.fs.Inspect(call_.source).target != files::EntryKind::Device;
  } catch (const files::FileError&) {
    return false;
  }
}

void AnnounceData(const ScanCall& call, DataWindow& window) {
  if (call.options.sink == nullptr) return;
  const auto probe = static_cast<std::size_t>(
      std::min(static_cast<std::int64_t>(kFileSystemProbeBytes), call.length));
  call.options.sink->DataStarted(call.source, call.length,
                                 DetectFileSystemImage(window.At(0, probe)));
}

}  // namespace tavrolin::engine

#include "scan_resources.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/extract_waves.h"
#include "engine/file_system_image.h"
#include "engine/legacy_rule.h"

namespace tavrolin::engine {

ScanResources::ScanResources(const ScanCall& call, files::RawFile& data)
    : call_(call),
      window_(data, call.length, call.options.readChunkBytes,
              std::max<std::size_t>(legacy::kCopyChunk, WaveRecord::kLeadBytes)) {}

void ScanResources::StartSearch() {
  const ScanOptions& options = call_.options;
  auto mapped = window_.Mapped(0, static_cast<std::size_t>(call_.length));
  if (mapped.empty()) {
    if (options.rule == ScanRule::Thorough) {
      candidates_ = std::make_unique<TagFinder>(window_, call_.length);
    }
    return;
  }
  const int threads = options.threads > 0 ? options.threads : DefaultSearchThreads();
  const int workers = threads > 1 ? threads : 0;
  if (options.rule == ScanRule::Thorough) {
    candidates_ = std::make_unique<FinderSource>(mapped, workers, options.searchWindowBytes);
  } else {
    FinderOptions finderOptions;
    // The details look for the first wave hidden in each wave's extent
    // among the same candidates, so they need every tag of the family;
    // the passes take only "RIFF" (index 0).
    finderOptions.tags = options.details || options.tally != nullptr
                             ? FamilyTags()
                             : std::vector<Tag>{kFamilyTags[0]};
    finderOptions.markByte = legacy::kStartByte;
    finderOptions.workers = workers;
    finderOptions.windowBytes = options.searchWindowBytes;
    finder_.emplace(mapped, std::move(finderOptions));
    if (options.tally != nullptr) {
      tallier_.emplace(window_, call_.length, *options.tally);
      finder_->Observe(&*tallier_);
    }
  }
  StartPrewriter(mapped, threads);
}

// Waves are written ahead of the scan where there are threads to spare.
void ScanResources::StartPrewriter(std::span<const std::uint8_t> mapped, int threads) {
  if (call_.options.output != OutputMode::Write || threads <= 1) return;
  // Where the folder's file system has no unnamed files, nothing can be.
  if (call_.fs.CreateUnnamed(call_.outDir) == nullptr) return;
  // Measured on 8 threads: more writers than 4 gain nothing, and the
  // planner keeps ahead of them with two threads searching for it.
  PrewriterOptions writing;
  writing.rule = call_.options.rule;
  writing.writers = std::clamp(threads / 2, 1, 4);
  writing.searchWorkers = threads >= 4 ? 2 : 0;
  writing.searchWindowBytes = call_.options.searchWindowBytes;
  prewriter_.emplace(mapped, call_.fs, call_.outDir, writing);
}

void ScanResources::FinishTally() {
  ThoroughTally* tally = call_.options.tally;
  if (tally == nullptr || call_.options.rule != ScanRule::Legacy) return;
  if (finder_) {
    finder_->PassTheRest();
  } else {
    TallyByReading(window_, call_.length, *tally);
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

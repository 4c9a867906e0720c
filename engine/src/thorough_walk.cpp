#include "thorough_walk.h"

#include <algorithm>
#include <cstring>

#include "engine/extract_waves.h"
#include "engine/scan_format.h"
#include "tag_finder.h"

namespace tavrolin::engine {
namespace {

// The thorough scan refreshes its percentage as often as the legacy one does:
// every 10001 blocks of 8 bytes.
constexpr std::int64_t kThoroughRefreshBytes = (legacy::kRefreshInterval + 1) * legacy::kBlockSize;
constexpr std::int64_t kChunkHeaderBytes = 8;

}  // namespace

ThoroughWalk::ThoroughWalk(const ScanCall& call, ScanState& state, ScanResources& resources,
                           WaveWriter& writer)
    : call_(call),
      state_(state),
      resources_(resources),
      writer_(writer),
      bytes_(resources.Window(), call.length, call.length),
      legacy_(call.length),
      tagStarts_(std::max<std::int64_t>(call.length - 3, 0)) {}

void ThoroughWalk::Run() {
  AnnounceData(call_, resources_.Window());
  resources_.StartSearch();
  bool hostCalled = true;
  for (;;) {
    if (hostCalled && call_.host.AbortRequested()) return;
    hostCalled = Step();
  }
}

bool ThoroughWalk::Step() {
  if (position_ >= refreshAt_) {
    Refresh();
    return true;
  }
  const std::int64_t limit = std::min(refreshAt_, tagStarts_);
  const std::int64_t start = resources_.Candidates().Next(limit);
  if (start >= 0) {
    position_ = start;
    return TryCandidate(start);
  }
  if (limit < tagStarts_) {
    position_ = limit;
    return false;
  }
  ReachEnd();
  return true;
}

void ThoroughWalk::Refresh() {
  // Bytes that failed to read stand as zeros: nothing the host hears may
  // rest on them.
  resources_.Window().Check(position_);
  if (WavePrewriter* prewriter = resources_.Prewriter()) prewriter->Reached(position_);
  resources_.ShowPercentage(position_);
  call_.host.DoEvents();
  refreshAt_ = position_ + kThoroughRefreshBytes;
}

void ThoroughWalk::ReachEnd() {
  resources_.Window().Check(call_.length);
  resources_.Window().CheckLength();
  call_.host.SetAbortRequested(true);
  state_.endOfData = true;
  call_.host.SetLabel2(FormatPercentage(call_.length, call_.length));
  call_.host.DoEvents();
}

bool ThoroughWalk::TryCandidate(std::int64_t start) {
  LegacyMiss miss = LegacyMiss::OtherFamily;
  const WaveWalk walk = Judge(start, miss);
  if (!walk.wave) return false;
  // The walk reads a chunk header past the extent at most, the legacy rule
  // the 15 bytes of a header.
  resources_.Window().Check(
      std::min(call_.length,
               std::max(walk.extentEnd, start + static_cast<std::int64_t>(legacy::kWaveStart)) +
                   kChunkHeaderBytes));
  if (walk.form == FormType::Xwma && miss == LegacyMiss::ChunksBeforeFmt) {
    miss = LegacyMiss::XwmaForm;
  }
  Write(start, walk, miss);
  refreshAt_ = 0;  // the legacy scan refreshes right after each wave too
  return true;
}

WaveWalk ThoroughWalk::Judge(std::int64_t start, LegacyMiss& miss) {
  const Candidate* found = resources_.Candidates().Found();
  if (found == nullptr) {
    WaveFamily family{};
    FamilyOfTag(resources_.Window().At(start, 4), family);
    if (family == WaveFamily::Riff) miss = legacy_.Consider(bytes_, start);
    return WalkWave(bytes_, start);
  }
  // Most candidates of dense data are no wave: decided from the bytes the
  // search kept, without touching the data.
  if (found->tag == 0) miss = legacy_.Consider(start, found->marksBefore, found->after.data());
  if (found->verdict == CandidateVerdict::NoWave) return {};  // walked by the search already
  const std::uint8_t* form = found->after.data() + 4;
  if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) return {};
  // The false headers of dense data mostly end here, as their walk would.
  if (FirstChunkRulesOut(*found, call_.length)) return {};
  KeptBytes kept(bytes_, *found);
  return WalkWave(kept, start);
}

// Writes the wave at start as its walk has it, the data file's bytes only.
void ThoroughWalk::Write(std::int64_t start, const WaveWalk& walk, LegacyMiss miss) {
  while (!open_.empty() && open_.back().end <= start) open_.pop_back();
  const std::int64_t count = std::min(walk.extentEnd, call_.length) - start;
  FoundWave wave;
  wave.start = start;
  wave.bodyStart = start;
  wave.bodyLength = count;
  wave.leadBytes =
      static_cast<std::size_t>(std::min(static_cast<std::int64_t>(WaveRecord::kLeadBytes), count));
  wave.extension = walk.form == FormType::Xwma ? texts::kXwmaExtension : texts::kExtension;
  WaveRecord record;
  record.riffSize = static_cast<std::int32_t>(walk.declaredSize);
  record.walk = walk;
  record.outputBytes = count;
  record.overlapsWave = open_.empty() ? 0 : open_.back().number;
  record.legacy = miss;
  const std::int32_t number = writer_.WriteWave(wave, record);
  open_.push_back({std::min(walk.extentEnd, call_.length), number});
}

}  // namespace tavrolin::engine

#include "legacy_passes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/extract_waves.h"
#include "engine/legacy_rule.h"
#include "engine/scan_format.h"
#include "engine/wave_walk.h"
#include "read_tally.h"
#include "scan_bytes.h"
#include "tag_finder.h"

namespace tavrolin::engine {
namespace {

using legacy::kAfterBlock;
using legacy::kBlockSize;
using legacy::kBytesNeededFromBlock;
using legacy::kEndMargin;
using legacy::kResumeAfterTagMiss;
using legacy::kStartByte;
using legacy::kWaveStart;

// One high bit in each byte of the block that is 0x52; the lowest one is
// exact (a borrow can only mark bytes above a true match).
std::uint64_t StartByteMarks(const std::uint8_t* block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, block, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | block[i];
  }
  std::uint64_t matches = word ^ (kOnes * kStartByte);
  return (matches - kOnes) & ~matches & (kOnes << 7);
}

// How far a source of candidates knows every tag: a finder, all of the data.
std::int64_t KnownTo(const CandidateFinder& /*finder*/) {
  return std::numeric_limits<std::int64_t>::max();
}
std::int64_t KnownTo(const TallyCandidates& candidates) { return candidates.KnownTo(); }

}  // namespace

// The legacy wave's chunks, its padding, and the first wave hidden in it,
// added once the wave has its name.
class LegacyPasses::Details final : public WaveDetails {
 public:
  Details(LegacyPasses& passes, std::int64_t start, std::int32_t riffSize)
      : passes_(passes), start_(start), riffSize_(riffSize) {}
  void Add(WaveRecord& record) override { passes_.AddDetails(start_, riffSize_, record); }

 private:
  LegacyPasses& passes_;
  std::int64_t start_;
  std::int32_t riffSize_;
};

void LegacyPasses::Run() {
  resources_.StartSearch();
  if (call_.options.details) AnnounceData(call_, resources_.Window());
  CandidateFinder* finder = resources_.Finder();
  bool hostCalled = true;
  for (;;) {
    // The flag changes only inside the host's calls, so it needs reading
    // only at the top of a pass that follows one.
    if (hostCalled && call_.host.AbortRequested()) return;
    if (finder != nullptr) {
      RunPassesToCandidate(*finder);
    } else if (!RunPassesToKnownTags()) {
      RunQuietPasses();
    }
    hostCalled = RunPass();
  }
}

// The passes that call no host, worked out from where the next "RIFF"
// stands: every block before its block moves on by 8, as does its own
// block when an earlier 0x52 hides it; a tag other than "WAVEfmt" moves
// on by 11. Stops where a pass needs more: a wave, a refresh or the end.
template <class Source>
void LegacyPasses::RunPassesToCandidate(Source& finder) {
  const std::int64_t lastExamined = call_.length - kBytesNeededFromBlock;  // last block start
  while (countdown_ > 0 && position_ <= lastExamined) {
    if (next_ == nullptr || next_->offset < position_ || next_->tag != 0) {
      // Only as far as the passes go before their next refresh: the search
      // of the data beyond must not hold up the host.
      noneBefore_ = std::min(position_ + (static_cast<std::int64_t>(countdown_) + 1) * kBlockSize,
                             KnownTo(finder));
      next_ = finder.NextBefore(position_, noneBefore_);
      while (next_ != nullptr && next_->tag != 0) {
        next_ = finder.NextBefore(next_->offset + 1, noneBefore_);
      }
    }
    const std::int64_t toEnd = (lastExamined - position_) / kBlockSize + 1;
    // With no candidate before the limit, the passes up to it are quiet.
    const std::int64_t before =
        next_ ? (next_->offset - position_) / kBlockSize
              : std::min(toEnd, std::max<std::int64_t>((noneBefore_ - position_) / kBlockSize, 0));
    const std::int64_t quiet = std::min({before, toEnd, std::int64_t{countdown_}});
    position_ += quiet * kBlockSize;
    countdown_ -= static_cast<std::int32_t>(quiet);
    // Without a candidate, the passes stop where what is known of the tags does.
    if (quiet < before || countdown_ == 0 || position_ > lastExamined || next_ == nullptr) return;
    // The candidate's own block.
    const std::int64_t index = next_->offset - position_;
    const unsigned earlier = next_->marksBefore & ((1u << index) - 1);
    if (earlier != 0) {
      position_ += kBlockSize;
    } else if (legacy::JudgeAfterTag(next_->after.data()) == legacy::Step::TagMiss) {
      position_ += kResumeAfterTagMiss;
    } else {
      return;  // a wave
    }
    --countdown_;
  }
}

bool LegacyPasses::RunPassesToKnownTags() {
  const ReadTally* tally = resources_.TallyOfReads();
  if (tally == nullptr) return false;
  const std::int64_t known = tally->KnownFrom();
  // The block's bytes and the header after its last one.
  constexpr std::int64_t kPassBytes = kBlockSize + static_cast<std::int64_t>(WaveHeader::kSize);
  if (known < 0 || position_ < known || position_ + kPassBytes > tally->SearchedTo()) {
    // The window's read of the bytes the passes need next lets the tally search them.
    if (known < 0 || position_ + kPassBytes > call_.length) return false;
    resources_.Window().From(position_, static_cast<std::size_t>(kPassBytes));
    const std::int64_t now = tally->KnownFrom();
    if (now < 0 || position_ < now || position_ + kPassBytes > tally->SearchedTo()) return false;
  }
  // Its candidates change with each read: none is kept from before.
  next_ = nullptr;
  TallyCandidates candidates(*tally);
  const std::int64_t before = position_;
  const std::int32_t countdown = countdown_;
  RunPassesToCandidate(candidates);
  next_ = nullptr;
  return position_ != before || countdown_ != countdown;
}

// Runs, without leaving the data at hand, the passes that call no host:
// those whose block holds no 0x52 or whose first 0x52 starts no wave, while
// the countdown is above 0 and before the end. Stops at the first pass
// that needs more: a wave, a refresh, the end, or bytes not at hand.
void LegacyPasses::RunQuietPasses() {
  const std::int64_t lastExamined = call_.length - kBytesNeededFromBlock;  // last block start
  while (countdown_ > 0 && position_ <= lastExamined) {
    // A block and a header behind its last byte: all a quiet pass can look at.
    constexpr std::int64_t kPassBytes = kBlockSize + static_cast<std::int64_t>(WaveHeader::kSize);
    auto view = resources_.Window().From(position_, static_cast<std::size_t>(kPassBytes));
    const std::uint8_t* data = view.data();
    const std::int64_t last =
        std::min(static_cast<std::int64_t>(view.size()) - kPassBytes, lastExamined - position_);
    std::int64_t at = 0;  // the current block, from position_
    std::int64_t countdown = countdown_;
    bool wave = false;
    while (countdown > 0 && at <= last) {
      std::uint64_t marks = StartByteMarks(data + at);
      if (marks == 0) {
        // Blocks without 0x52 often come in runs: let memchr find the next one.
        std::int64_t blocks = std::min(countdown, (last - at) / kBlockSize + 1);
        const void* hit =
            std::memchr(data + at, kStartByte, static_cast<std::size_t>(blocks * kBlockSize));
        std::int64_t skipped =
            hit == nullptr ? blocks
                           : (static_cast<const std::uint8_t*>(hit) - (data + at)) / kBlockSize;
        at += skipped * kBlockSize;
        countdown -= skipped;
        continue;
      }
      const std::uint8_t* start = data + at + std::countr_zero(marks) / 8;
      const legacy::Step step = legacy::Judge(start + 1);
      if (step == legacy::Step::Wave) {
        wave = true;
        break;
      }
      at += step == legacy::Step::NextBlock ? kBlockSize : kResumeAfterTagMiss;
      --countdown;
    }
    position_ += at;
    countdown_ = static_cast<std::int32_t>(countdown);
    if (wave || at == 0) return;
  }
}

// One pass over the block at position_, as the pass rule has it. Returns
// whether the host was called.
bool LegacyPasses::RunPass() {
  DataWindow& window = resources_.Window();
  // Bytes that failed to read stand as zeros: nothing the host hears may
  // rest on them, nor on bytes another program cut off.
  window.Check(position_ + kBlockSize + static_cast<std::int64_t>(WaveHeader::kSize));
  bool hostCalled = false;
  const std::int64_t a = position_ + kAfterBlock;
  if (a + kEndMargin < call_.length) {
    auto block = window.At(position_, kBlockSize);
    const void* hit = std::memchr(block.data(), kStartByte, block.size());
    if (hit == nullptr) {
      position_ += kBlockSize;
    } else {
      std::int64_t start = position_ + (static_cast<const std::uint8_t*>(hit) - block.data());
      auto headerBytes = window.At(start + 1, WaveHeader::kSize).first<WaveHeader::kSize>();
      const legacy::Step step = legacy::Judge(headerBytes.data());
      if (step == legacy::Step::NextBlock) {
        position_ += kBlockSize;
      } else if (step == legacy::Step::TagMiss) {
        position_ += kResumeAfterTagMiss;
      } else {
        Extract(start, WaveHeader::Parse(headerBytes));
        hostCalled = true;
        countdown_ = 0;
      }
    }
  } else {
    window.Check(call_.length);
    window.CheckLength();
    call_.host.SetAbortRequested(true);
    state_.endOfData = true;
    hostCalled = true;
  }
  if (countdown_ > 0) {
    --countdown_;
  } else {
    countdown_ = legacy::kRefreshInterval;
    if (WavePrewriter* prewriter = resources_.Prewriter()) prewriter->Reached(position_);
    resources_.ShowPercentage(a);
    call_.host.DoEvents();
    hostCalled = true;
  }
  return hostCalled;
}

// Copies the wave whose 'R' is at start; the header follows it.
void LegacyPasses::Extract(std::int64_t start, const WaveHeader& header) {
  const std::int64_t bodyStart = start + static_cast<std::int64_t>(kWaveStart);
  resources_.Window().Check(bodyStart);
  FoundWave wave;
  wave.start = start;
  wave.header = &header;
  wave.bodyStart = bodyStart;
  wave.bodyLength = WaveBodyLength(header.RiffSize);
  wave.leadBytes = static_cast<std::size_t>(
      std::min({static_cast<std::int64_t>(WaveRecord::kLeadBytes),
                static_cast<std::int64_t>(kWaveStart) + wave.bodyLength, call_.length - start}));
  WaveRecord record;
  record.riffSize = header.RiffSize;
  Details details(*this, start, header.RiffSize);
  writer_.WriteWave(wave, record, call_.options.details ? &details : nullptr);
  position_ = bodyStart + wave.bodyLength;
}

// Looks for the first wave hidden in the extent among the candidates the
// passes will not need: theirs start at the extent's end at the earliest.
void LegacyPasses::AddDetails(std::int64_t start, std::int32_t riffSize, WaveRecord& record) {
  DataWindow& window = resources_.Window();
  const std::int64_t end = start + WaveFileSize(riffSize);
  const std::int64_t inside = std::min(end, call_.length);
  WindowBytes wave(window, inside, call_.length);
  record.walk = WalkWave(wave, start);
  record.outputBytes = WaveFileSize(riffSize);
  record.paddedBytes = std::max<std::int64_t>(end - call_.length, 0);
  WindowBytes all(window, call_.length, call_.length);
  if (CandidateFinder* finder = resources_.Finder()) {
    // Only the extent is searched: the data far beyond it must not hold up
    // the host. The passes ask for their next candidate themselves.
    const Candidate* tag = finder->NextBefore(start + 1, inside);
    while (tag != nullptr && !WalkWave(all, tag->offset).wave) {
      tag = finder->NextBefore(tag->offset + 1, inside);
    }
    if (tag != nullptr) record.hiddenStart = tag->offset;
    next_ = nullptr;
    return;
  }
  // Where the tally searches the bytes as they are read, its tags serve.
  std::optional<TallyTags> tallyTags;
  std::optional<TagFinder> tagFinder;
  CandidateSource& finder = resources_.TallyOfReads() != nullptr
                                ? static_cast<CandidateSource&>(tallyTags.emplace(
                                      window, *resources_.TallyOfReads(), call_.length, start + 1))
                                : tagFinder.emplace(window, call_.length, start + 1);
  for (std::int64_t tag = finder.Next(inside); tag >= 0; tag = finder.Next(inside)) {
    if (WalkWave(all, tag).wave) {
      record.hiddenStart = tag;
      break;
    }
  }
}

}  // namespace tavrolin::engine

#include "thorough_tally.h"

#include <algorithm>
#include <cstring>

#include "tag_finder.h"

namespace tavrolin::engine {

namespace {

void Count(ThoroughTally& tally, bool wave, FormType form, LegacyMiss miss) {
  if (!wave) return;
  if (form == FormType::Xwma && miss == LegacyMiss::ChunksBeforeFmt) miss = LegacyMiss::XwmaForm;
  if (miss != LegacyMiss::None) ++tally.missed[static_cast<std::size_t>(miss)];
}

// Where the header after the candidate's first chunk would stand, read from
// the kept bytes (the form, then the first chunk's id and size), for the
// family's tags in their order. Only a hint to the memory: a wrong guess
// costs a fetch for nothing.
std::int64_t SecondChunkAt(const Candidate& candidate) {
  const std::uint8_t* size = candidate.after.data() + 12;
  const std::uint32_t value = candidate.tag == 1  // "RIFX" is big-endian
                                  ? std::uint32_t{size[0]} << 24 | std::uint32_t{size[1]} << 16 |
                                        std::uint32_t{size[2]} << 8 | std::uint32_t{size[3]}
                                  : std::uint32_t{size[0]} | std::uint32_t{size[1]} << 8 |
                                        std::uint32_t{size[2]} << 16 | std::uint32_t{size[3]} << 24;
  constexpr std::int64_t kFirstBody = 4 + 16;  // tag, size, form, chunk id and size
  return candidate.offset + kFirstBody + std::int64_t{value};
}

}  // namespace

bool RuledOutByKeptBytes(const Candidate& candidate, std::int64_t length) {
  const std::uint8_t* form = candidate.after.data() + 4;
  if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) return true;
  return FirstChunkRulesOut(candidate, length);
}

void ThoroughJudge::Judge(std::span<const std::uint8_t> data,
                          std::span<Candidate> candidates) const {
  MappedBytes bytes(data, reach_);
  const auto length = static_cast<std::int64_t>(data.size());
  // The walks of false starts mostly end at the header after the first
  // chunk, which lies anywhere in the data: it is asked for a few
  // candidates ahead, so that the waits for memory overlap.
  constexpr std::size_t kAhead = 8;
  const auto sort = [&](Candidate& candidate) {
    if (RuledOutByKeptBytes(candidate, length)) {
      candidate.verdict = CandidateVerdict::NoWave;
      return;
    }
    const std::int64_t second = SecondChunkAt(candidate);
    if (second < length) __builtin_prefetch(data.data() + second);
  };
  for (std::size_t i = 0; i < std::min(kAhead, candidates.size()); ++i) sort(candidates[i]);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i + kAhead < candidates.size()) sort(candidates[i + kAhead]);
    Candidate& candidate = candidates[i];
    if (candidate.verdict == CandidateVerdict::NoWave) continue;
    const WaveWalk walk = WalkWave(bytes, candidate.offset);
    if (bytes.Unsure()) {
      candidate.verdict = CandidateVerdict::Unjudged;
    } else if (!walk.wave) {
      candidate.verdict = CandidateVerdict::NoWave;
    } else {
      candidate.verdict =
          walk.form == FormType::Xwma ? CandidateVerdict::XwmaWave : CandidateVerdict::Wave;
    }
  }
}

ThoroughTallier::ThoroughTallier(DataWindow& window, std::int64_t length, ThoroughTally& tally)
    : bytes_(window, length, length), legacy_(length), length_(length), tally_(tally) {}

void ThoroughTallier::Passed(const Candidate& candidate) {
  // The thorough walk takes tags that start 4 bytes before the end at the latest.
  if (candidate.offset > length_ - 4) return;
  LegacyMiss miss = LegacyMiss::OtherFamily;
  if (candidate.tag == 0) {
    miss = legacy_.Consider(candidate.offset, candidate.marksBefore, candidate.after.data());
  }
  // The legacy scan finds it itself: whatever its walk says, nothing to count.
  if (miss == LegacyMiss::None) return;
  switch (candidate.verdict) {
    case CandidateVerdict::NoWave:
      return;
    case CandidateVerdict::Wave:
      Count(tally_, true, FormType::Wave, miss);
      return;
    case CandidateVerdict::XwmaWave:
      Count(tally_, true, FormType::Xwma, miss);
      return;
    case CandidateVerdict::Unjudged:
      break;
  }
  if (RuledOutByKeptBytes(candidate, length_)) return;
  KeptBytes kept(bytes_, candidate);
  const WaveWalk walk = WalkWave(kept, candidate.offset);
  Count(tally_, walk.wave, walk.form, miss);
}

void TallyByReading(DataWindow& window, std::int64_t length, ThoroughTally& tally) {
  WindowBytes bytes(window, length, length);
  LegacyRule legacy(length);
  TagFinder finder(window, length);
  const std::int64_t tagStarts = length - 3;
  for (std::int64_t start = finder.Next(tagStarts); start >= 0; start = finder.Next(tagStarts)) {
    WaveFamily family{};
    FamilyOfTag(window.At(start, 4), family);
    LegacyMiss miss = LegacyMiss::OtherFamily;
    if (family == WaveFamily::Riff) miss = legacy.Consider(bytes, start);
    const WaveWalk walk = WalkWave(bytes, start);
    Count(tally, walk.wave, walk.form, miss);
  }
}

}  // namespace tavrolin::engine

#include "thorough_tally.h"

#include <cstring>

#include "tag_finder.h"

namespace tavrolin::engine {

namespace {

void Count(ThoroughTally& tally, const WaveWalk& walk, LegacyMiss miss) {
  if (!walk.wave) return;
  if (walk.form == FormType::Xwma && miss == LegacyMiss::ChunksBeforeFmt) {
    miss = LegacyMiss::XwmaForm;
  }
  if (miss != LegacyMiss::None) ++tally.missed[static_cast<std::size_t>(miss)];
}

}  // namespace

ThoroughTallier::ThoroughTallier(DataWindow& window, std::int64_t length, ThoroughTally& tally)
    : bytes_(window, length, length), legacy_(length), length_(length), tally_(tally) {}

void ThoroughTallier::Passed(const Candidate& candidate) {
  // The thorough walk takes tags that start 4 bytes before the end at the latest.
  if (candidate.offset > length_ - 4) return;
  LegacyMiss miss = LegacyMiss::OtherFamily;
  if (candidate.tag == 0) {
    miss = legacy_.Consider(candidate.offset, candidate.marksBefore, candidate.after.data());
  }
  if (!candidate.mayBeWave) return;  // walked already by the search
  const std::uint8_t* form = candidate.after.data() + 4;
  if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) return;
  if (FirstChunkRulesOut(candidate, length_)) return;
  KeptBytes kept(bytes_, candidate);
  Count(tally_, WalkWave(kept, candidate.offset), miss);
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
    Count(tally, WalkWave(bytes, start), miss);
  }
}

}  // namespace tavrolin::engine

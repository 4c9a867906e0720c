#include "read_tally.h"

#include <algorithm>
#include <cstring>

#include "engine/wave_walk.h"
#include "tag_finder.h"

namespace tavrolin::engine {
namespace {

// Bounds on what waits, in walks and in tags remembered for them; past
// them the count is given up rather than hold much memory.
constexpr std::size_t kMostWaiting = 4096;
constexpr std::size_t kMostTags = std::size_t{1} << 20;
// Bytes before a tag that the legacy rule looks at (its block), and after it.
constexpr std::int64_t kBefore = 8;
constexpr auto kAfter = static_cast<std::int64_t>(legacy::kWaveStart);

}  // namespace

// A walk's view of the data: first what it was served before, then the
// bytes held now; a request for bytes still to come marks it waiting.
class ReadTally::Replay final : public ByteSource {
 public:
  Replay(ReadTally& tally, Waiting& waiting) : tally_(tally), waiting_(waiting) {}

  std::int64_t Length() const override { return tally_.length_; }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    if (waits_) return {zeros_.data(), count};
    if (next_ < waiting_.served.size()) {
      const Served& served = waiting_.served[next_++];
      if (served.offset == offset && served.count == count) return {served.bytes.data(), count};
      lost_ = true;
      waits_ = true;
      return {zeros_.data(), count};
    }
    const std::int64_t from = offset - tally_.heldFrom_;
    const auto held = static_cast<std::int64_t>(tally_.held_.size());
    if (from < 0) {
      lost_ = true;  // read past already: not for a walk to come back to
    }
    if (from < 0 || from + static_cast<std::int64_t>(count) > held) {
      waits_ = true;
      waiting_.until = offset + static_cast<std::int64_t>(count);
      return {zeros_.data(), count};
    }
    Served& served = waiting_.served.emplace_back();
    served.offset = offset;
    served.count = count;
    std::memcpy(served.bytes.data(), tally_.held_.data() + from, count);
    ++next_;
    return {served.bytes.data(), count};
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    if (waits_) return Length();
    if (next_ < waiting_.served.size()) {
      const Served& served = waiting_.served[next_++];
      if (served.offset == from && served.count == 0) {
        std::int64_t tag = 0;
        std::memcpy(&tag, served.bytes.data(), sizeof tag);
        return tag;
      }
      lost_ = true;
      waits_ = true;
      return Length();
    }
    const std::deque<std::int64_t>& tags = tally_.tags_;
    if (tags.empty() || from < waiting_.start) {
      lost_ = true;
      waits_ = true;
      return Length();
    }
    const auto found = std::lower_bound(tags.begin(), tags.end(), from);
    std::int64_t tag = Length();
    if (found != tags.end()) {
      tag = *found;
    } else if (tally_.searched_ < tally_.length_ - 3) {
      waits_ = true;
      // Walked again once the search of these bytes is done.
      waiting_.until = tally_.heldFrom_;
      return Length();
    }
    Served& served = waiting_.served.emplace_back();
    served.offset = from;
    served.count = 0;
    std::memcpy(served.bytes.data(), &tag, sizeof tag);
    ++next_;
    return tag;
  }

  bool Waits() const { return waits_; }
  bool Lost() const { return lost_; }

 private:
  ReadTally& tally_;
  Waiting& waiting_;
  std::size_t next_ = 0;
  bool waits_ = false;
  bool lost_ = false;
  std::array<std::uint8_t, kMaxRequest> zeros_{};
};

void ReadTally::Read(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (!exact_) return;
  const std::int64_t heldTo = heldFrom_ + static_cast<std::int64_t>(held_.size());
  const std::int64_t end = std::min(offset + static_cast<std::int64_t>(bytes.size()),
                                    std::max<std::int64_t>(length_, 0));
  // Read again: seen already.
  if (end <= heldTo) return;
  // A gap: bytes the scan never read.
  if (offset > heldTo) return GiveUp();
  // Keep what the next tag needs before it, then take the new bytes.
  const std::int64_t keepFrom = std::max(heldFrom_, searched_ - kBefore);
  held_.erase(held_.begin(), held_.begin() + (keepFrom - heldFrom_));
  heldFrom_ = keepFrom;
  held_.insert(held_.end(), bytes.begin() + (heldTo - offset), bytes.begin() + (end - offset));
  const std::int64_t nowTo = end;
  const bool atEnd = nowTo >= length_;
  // Tags start 4 bytes before the end at the latest; each needs its header
  // at hand, unless the data ends first.
  const std::int64_t lastStart = std::min(length_ - 4, atEnd ? length_ : nowTo - kAfter);
  while (exact_ && searched_ <= lastStart) {
    const std::int64_t from = searched_ - heldFrom_;
    const auto starts = static_cast<std::size_t>(lastStart - searched_ + 1);
    const std::int64_t found = FindFamilyTag(held_.data() + from, starts);
    if (found < 0) {
      searched_ = lastStart + 1;
      break;
    }
    const std::int64_t start = searched_ + found;
    searched_ = start + 1;
    Weigh(start);
  }
  // By index: a walk that gives up empties the list.
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (waiting_[i].until <= nowTo && Walk(waiting_[i])) waiting_[i].until = -1;
  }
  std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.until < 0; });
  if (waiting_.empty()) {
    tags_.clear();
  } else {
    const std::int64_t first =
        std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
          return a.start < b.start;
        })->start;
    while (!tags_.empty() && tags_.front() < first) tags_.pop_front();
  }
}

void ReadTally::Weigh(std::int64_t start) {
  tags_.push_back(start);
  if (tags_.size() > kMostTags) return GiveUp();
  const std::int64_t at = start - heldFrom_;
  WaveFamily family{};
  FamilyOfTag({held_.data() + at, 4}, family);
  LegacyMiss miss = LegacyMiss::OtherFamily;
  if (family == WaveFamily::Riff) {
    Waiting local{start, miss, {}, 0};
    Replay bytes(*this, local);
    miss = legacy_.Consider(bytes, start);
    if (bytes.Waits()) return GiveUp();
  }
  // The legacy scan finds it itself: nothing to count.
  if (miss == LegacyMiss::None) return;
  Waiting waiting{start, miss, {}, 0};
  if (Walk(waiting)) return;
  if (!exact_) return;
  if (waiting_.size() >= kMostWaiting) return GiveUp();
  waiting_.push_back(std::move(waiting));
}

bool ReadTally::Walk(Waiting& waiting) {
  Replay bytes(*this, waiting);
  const WaveWalk walk = WalkWave(bytes, waiting.start);
  if (bytes.Lost()) {
    GiveUp();
    return false;
  }
  if (bytes.Waits()) return false;
  if (walk.wave) {
    LegacyMiss miss = waiting.miss;
    if (walk.form == FormType::Xwma && miss == LegacyMiss::ChunksBeforeFmt) {
      miss = LegacyMiss::XwmaForm;
    }
    if (miss != LegacyMiss::None) ++counted_.missed[static_cast<std::size_t>(miss)];
  }
  return true;
}

void ReadTally::GiveUp() {
  exact_ = false;
  waiting_.clear();
  tags_.clear();
  held_.clear();
  held_.shrink_to_fit();
}

bool ReadTally::Finish(ThoroughTally& tally) {
  const std::int64_t heldTo = heldFrom_ + static_cast<std::int64_t>(held_.size());
  if (!exact_ || heldTo < length_ || !waiting_.empty()) return false;
  for (std::size_t i = 0; i < tally.missed.size(); ++i) tally.missed[i] += counted_.missed[i];
  return true;
}

}  // namespace tavrolin::engine

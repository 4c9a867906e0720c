#include "read_tally.h"

#include <algorithm>
#include <cstring>

#include "engine/wave_walk.h"
#include "tag_finder.h"
#include "thorough_tally.h"

namespace tavrolin::engine {
namespace {

// Bounds on what waits, in walks and in tags remembered for them; past
// them the count is given up rather than hold much memory.
constexpr std::size_t kMostWaiting = 4096;
constexpr std::size_t kMostTags = std::size_t{1} << 20;
// Bytes before a tag that the legacy rule looks at (its block), and after it.
constexpr std::int64_t kBefore = 8;
constexpr auto kAfter = static_cast<std::int64_t>(legacy::kWaveStart);
// Tags taken from the finder at once.
constexpr std::size_t kTagBatch = 1024;
// The bytes around a tag the finder keeps: the marks before it, the tag and
// the bytes after it.
constexpr std::int64_t kMarkedBefore = 7;
constexpr auto kTagAndAfter = static_cast<std::int64_t>(4 + Candidate::kAfterBytes);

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
    // Before the bytes held: read past already, not for a walk to come back to.
    if (offset < tally_.tailFrom_) lost_ = true;
    std::span<const std::uint8_t> held;
    if (lost_ || !tally_.Held(offset, count, held)) {
      waits_ = true;
      waiting_.until = offset + static_cast<std::int64_t>(count);
      return {zeros_.data(), count};
    }
    Served& served = waiting_.served.emplace_back();
    served.offset = offset;
    served.count = count;
    std::copy(held.begin(), held.end(), served.bytes.begin());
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
      waiting_.until = tally_.tailFrom_;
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

ReadTally::ReadTally(std::int64_t length) : length_(length), legacy_(length) {
  familyOptions_.tags = FamilyTags();
  familyOptions_.markByte = legacy::kStartByte;
  found_.reserve(kTagBatch);
}

bool ReadTally::Held(std::int64_t offset, std::size_t count, std::span<const std::uint8_t>& out) {
  const std::int64_t end = offset + static_cast<std::int64_t>(count);
  if (offset < tailFrom_ || end > pieceTo_) return false;
  if (end <= pieceFrom_) {
    out = {tail_.data() + (offset - tailFrom_), count};
  } else if (offset >= pieceFrom_) {
    out = piece_.subspan(static_cast<std::size_t>(offset - pieceFrom_), count);
  } else {
    if (count > joined_.size()) return false;
    const auto inTail = static_cast<std::size_t>(pieceFrom_ - offset);
    std::copy_n(tail_.begin() + (offset - tailFrom_), inTail, joined_.begin());
    std::copy_n(piece_.begin(), count - inTail,
                joined_.begin() + static_cast<std::ptrdiff_t>(inTail));
    out = {joined_.data(), count};
  }
  return true;
}

void ReadTally::Read(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (!exact_) return;
  const std::int64_t end = std::min(offset + static_cast<std::int64_t>(bytes.size()),
                                    std::max<std::int64_t>(length_, 0));
  // Read again: seen already.
  if (end <= pieceTo_) return;
  // A gap: bytes the scan never read.
  if (offset > pieceTo_) return GiveUp();
  recent_.clear();
  recentRiffs_.clear();
  recentFrom_ = searched_;
  piece_ = bytes.subspan(static_cast<std::size_t>(pieceTo_ - offset),
                         static_cast<std::size_t>(end - pieceTo_));
  pieceFrom_ = pieceTo_;
  pieceTo_ = end;
  const bool atEnd = end >= length_;
  // Tags start 4 bytes before the end at the latest; each needs its header
  // at hand, unless the data ends first.
  Search(std::min(length_ - 4, atEnd ? length_ : end - kAfter));
  const std::int64_t nowTo = end;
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
  if (!exact_) return;
  // Keep what the next tag needs before it; the read's own bytes go.
  const std::int64_t keepFrom = std::max(tailFrom_, searched_ - kBefore);
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(pieceTo_ - keepFrom));
  for (std::int64_t at = keepFrom; at < pieceTo_;) {
    const std::int64_t step = std::min<std::int64_t>(pieceTo_ - at, 32);
    std::span<const std::uint8_t> part;
    Held(at, static_cast<std::size_t>(step), part);
    std::copy(part.begin(), part.end(), kept.begin() + (at - keepFrom));
    at += step;
  }
  tail_ = std::move(kept);
  tailFrom_ = keepFrom;
  piece_ = {};
  pieceFrom_ = pieceTo_;
}

void ReadTally::Search(std::int64_t lastStart) {
  // Tags that start in the kept bytes may run on into the new ones: those
  // are searched in a copy of the join, the rest in the read's own bytes.
  const std::int64_t inTail = std::min(lastStart, pieceFrom_ - 1);
  if (searched_ <= inTail) {
    std::vector<std::uint8_t> join(
        static_cast<std::size_t>(std::min(pieceTo_, inTail + 4) - searched_));
    for (std::size_t i = 0; i < join.size(); ++i) {
      std::span<const std::uint8_t> byte;
      Held(searched_ + static_cast<std::int64_t>(i), 1, byte);
      join[i] = byte[0];
    }
    const std::int64_t joinFrom = searched_;
    while (exact_ && searched_ <= inTail) {
      const std::int64_t found = FindFamilyTag(join.data() + (searched_ - joinFrom),
                                               static_cast<std::size_t>(inTail - searched_ + 1));
      if (found < 0) {
        searched_ = inTail + 1;
        break;
      }
      searched_ += found + 1;
      Weigh(searched_ - 1, nullptr);
    }
  }
  // The read's own bytes with the finder's fastest kernel, a batch of tags at a time.
  while (exact_ && searched_ <= lastStart) {
    found_.clear();
    const std::int64_t stopped =
        FindTags(piece_, searched_ - pieceFrom_, lastStart + 1 - pieceFrom_, familyOptions_, found_,
                 kTagBatch);
    const auto pieceBytes = static_cast<std::int64_t>(piece_.size());
    for (Candidate& tag : found_) {
      // What the search kept around it is whole only where the bytes before
      // and after it lie in this read.
      const bool whole = tag.offset >= kMarkedBefore && tag.offset + kTagAndAfter <= pieceBytes;
      tag.offset += pieceFrom_;
      searched_ = tag.offset + 1;
      Weigh(tag.offset, whole ? &tag : nullptr);
      if (!exact_) return;
    }
    searched_ = std::max(searched_, pieceFrom_ + stopped);
  }
}

void ReadTally::Weigh(std::int64_t start, const Candidate* kept) {
  tags_.push_back(start);
  recent_.push_back(start);
  if (tags_.size() > kMostTags) return GiveUp();
  LegacyMiss miss = LegacyMiss::OtherFamily;
  if (kept != nullptr) {
    // "RIFF" is the finder's first tag.
    if (kept->tag == 0) {
      recentRiffs_.push_back(*kept);
      miss = legacy_.Consider(start, kept->marksBefore, kept->after.data());
    }
  } else {
    std::span<const std::uint8_t> tag;
    Held(start, 4, tag);
    WaveFamily family{};
    FamilyOfTag(tag, family);
    if (family == WaveFamily::Riff) {
      KeepRiff(start);
      Waiting local{start, miss, {}, 0};
      Replay bytes(*this, local);
      miss = legacy_.Consider(bytes, start);
      if (bytes.Waits()) return GiveUp();
    }
  }
  // The legacy scan finds it itself: nothing to count.
  if (miss == LegacyMiss::None) return;
  if (kept != nullptr && RuledOutByKeptBytes(*kept, length_)) return;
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
  recent_.clear();
  recent_.shrink_to_fit();
  recentRiffs_.clear();
  recentRiffs_.shrink_to_fit();
  tail_.clear();
  tail_.shrink_to_fit();
}

bool ReadTally::Finish(ThoroughTally& tally) {
  if (!exact_ || pieceTo_ < length_ || !waiting_.empty()) return false;
  for (std::size_t i = 0; i < tally.missed.size(); ++i) tally.missed[i] += counted_.missed[i];
  return true;
}

}  // namespace tavrolin::engine

namespace tavrolin::engine {

std::int64_t ReadTally::KnownTag(std::int64_t from, std::int64_t to) const {
  const auto found = std::lower_bound(recent_.begin(), recent_.end(), from);
  return found != recent_.end() && *found < to ? *found : -1;
}

bool TallyTags::Known() const {
  const std::int64_t known = tally_.KnownFrom();
  return known >= 0 && from_ >= known && from_ < tally_.SearchedTo();
}

std::int64_t TallyTags::Next(std::int64_t limit) {
  constexpr std::int64_t kTagBytes = 4;
  limit = std::min(limit, length_ - kTagBytes + 1);
  while (from_ < limit) {
    if (Known()) {
      const std::int64_t to = std::min(limit, tally_.SearchedTo());
      const std::int64_t tag = tally_.KnownTag(from_, to);
      if (tag >= 0) {
        from_ = tag + 1;
        return tag;
      }
      from_ = to;
      continue;
    }
    auto view = window_.From(from_, kTagBytes);
    // The read may have taken the tally's search past from_.
    if (Known()) continue;
    std::int64_t to = limit;
    const std::int64_t known = tally_.KnownFrom();
    if (known > from_) to = std::min(to, known);
    const auto starts = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(view.size()) - kTagBytes + 1, to - from_));
    const std::int64_t hit = FindFamilyTag(view.data(), starts);
    if (hit >= 0) {
      from_ += hit + 1;
      return from_ - 1;
    }
    from_ += static_cast<std::int64_t>(starts);
  }
  return -1;
}

}  // namespace tavrolin::engine

namespace tavrolin::engine {

// A "RIFF" the search found where its bytes straddle two reads: what the
// passes look at, from the bytes held.
void ReadTally::KeepRiff(std::int64_t start) {
  Candidate& riff = recentRiffs_.emplace_back();
  riff.offset = start;
  for (std::int64_t i = 0; i < kMarkedBefore && start - 1 - i >= 0; ++i) {
    std::span<const std::uint8_t> byte;
    if (Held(start - 1 - i, 1, byte) && byte[0] == legacy::kStartByte) {
      riff.marksBefore |= static_cast<std::uint8_t>(1u << i);
    }
  }
  constexpr auto kLooked = static_cast<std::int64_t>(legacy::kWaveStart) - 4;
  const std::int64_t after = std::clamp<std::int64_t>(pieceTo_ - start - 4, 0, kLooked);
  std::span<const std::uint8_t> bytes;
  if (after > 0 && Held(start + 4, static_cast<std::size_t>(after), bytes)) {
    std::copy(bytes.begin(), bytes.end(), riff.after.begin());
  }
}

const Candidate* ReadTally::KnownRiff(std::int64_t from, std::int64_t to) const {
  const auto found =
      std::lower_bound(recentRiffs_.begin(), recentRiffs_.end(), from,
                       [](const Candidate& riff, std::int64_t at) { return riff.offset < at; });
  return found != recentRiffs_.end() && found->offset < to ? &*found : nullptr;
}

}  // namespace tavrolin::engine

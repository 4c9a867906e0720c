// The tally of a data file read in chunks, made from the bytes as the scan
// reads them: no second pass over the medium.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "data_window.h"
#include "engine/legacy_rule.h"
#include "engine/scan_options.h"
#include "find_tags.h"
#include "tag_finder.h"

namespace tavrolin::engine {

// Every tag is weighed where its bytes arrive. A walk that needs bytes still
// to come waits for them, keeping only what it has read so far; walked
// again, it gets those same bytes back in the same order. The count is
// exact only while the reads come in order with no gap and the waiting
// stays small; otherwise it is given up and Finish says so.
class ReadTally final : public ReadWatcher {
 public:
  explicit ReadTally(std::int64_t length);
  void Read(std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  // Once the scan is done: adds the count to tally and returns true, or
  // returns false where it is not exact.
  bool Finish(ThoroughTally& tally);
  // How far the bytes came in order, while the count can still be exact; -1 once not.
  std::int64_t SeenTo() const { return exact_ ? pieceTo_ : -1; }
  // The tags of the family that start in [KnownFrom(), SearchedTo()) are
  // known, for others that look for the same tags there; -1 once the count
  // is given up.
  std::int64_t KnownFrom() const { return exact_ ? recentFrom_ : -1; }
  std::int64_t SearchedTo() const { return searched_; }
  // The first known tag in [from, to), or -1.
  std::int64_t KnownTag(std::int64_t from, std::int64_t to) const;
  // The first known "RIFF" in [from, to), with the marks before it and at
  // least the 11 bytes after it; null where there is none.
  const Candidate* KnownRiff(std::int64_t from, std::int64_t to) const;

 private:
  class Replay;
  struct Served {
    std::int64_t offset;
    std::size_t count;
    std::array<std::uint8_t, 40> bytes;
  };
  struct Waiting {
    std::int64_t start;
    LegacyMiss miss;
    std::vector<Served> served;  // what its walk read so far, in order
    std::int64_t until;          // walked again once this much is read
  };

  // The bytes [offset, offset + count) into out, where they are held.
  bool Held(std::int64_t offset, std::size_t count, std::span<const std::uint8_t>& out);
  void KeepRiff(std::int64_t start);
  void Search(std::int64_t lastStart);
  // kept: what the search kept around the tag, where it is whole; null: read it.
  void Weigh(std::int64_t start, const Candidate* kept);
  // Walks it with what is there; false when it must wait.
  bool Walk(Waiting& waiting);
  void GiveUp();

  std::int64_t length_;
  LegacyRule legacy_;
  ThoroughTally counted_;
  bool exact_ = true;
  // The bytes held: [tailFrom_, pieceFrom_), kept from the reads before, that
  // a tag near the new bytes needs; then [pieceFrom_, pieceTo_), the new
  // bytes of the read being weighed, not copied.
  std::vector<std::uint8_t> tail_;
  std::int64_t tailFrom_ = 0;
  std::span<const std::uint8_t> piece_;
  std::int64_t pieceFrom_ = 0;
  std::int64_t pieceTo_ = 0;
  std::array<std::uint8_t, 64> joined_{};  // a request across the two
  std::int64_t searched_ = 0;              // every tag that starts before this is weighed
  std::vector<Waiting> waiting_;
  // The tags found since the first waiting walk's, for its search of the next one.
  std::deque<std::int64_t> tags_;
  // The tags of the latest read's search, from recentFrom_ on.
  std::vector<std::int64_t> recent_;
  std::vector<Candidate> recentRiffs_;  // those of them that are "RIFF"
  std::int64_t recentFrom_ = 0;
  FinderOptions familyOptions_;
  std::vector<Candidate> found_;  // the batch being weighed
};

// The legacy passes' candidates where the tally has searched the bytes:
// its "RIFF" tags, as a CandidateFinder gives them.
class TallyCandidates {
 public:
  explicit TallyCandidates(const ReadTally& tally) : tally_(tally) {}
  const Candidate* NextBefore(std::int64_t from, std::int64_t limit) const {
    return tally_.KnownRiff(from, limit);
  }
  // Every "RIFF" that starts before this is known.
  std::int64_t KnownTo() const { return tally_.SearchedTo(); }

 private:
  const ReadTally& tally_;
};

// The family's tags from a start on, as TagFinder finds them, taken from
// the tally's own search where it has searched the bytes already.
class TallyTags final : public CandidateSource {
 public:
  TallyTags(DataWindow& window, const ReadTally& tally, std::int64_t length, std::int64_t from)
      : window_(window), tally_(tally), length_(length), from_(from) {}
  std::int64_t Next(std::int64_t limit) override;

 private:
  bool Known() const;

  DataWindow& window_;
  const ReadTally& tally_;
  std::int64_t length_;
  std::int64_t from_;
};

}  // namespace tavrolin::engine

// Where the thorough scan gets its candidates: the offsets of the RIFF-family
// tags, in order. One small interface, so a faster finder can take its place.
#pragma once

#include <cstdint>

#include "data_window.h"

namespace tavrolin::engine {

class CandidateSource {
 public:
  virtual ~CandidateSource() = default;
  // The next tag's offset below limit, after the one returned last; -1 when
  // there is none below limit (the next call may pass a larger limit).
  virtual std::int64_t Next(std::int64_t limit) = 0;
};

// "RIFF", "RIFX", "RF64" and "BW64" found with memchr on their first bytes.
class TagFinder final : public CandidateSource {
 public:
  TagFinder(DataWindow& window, std::int64_t length, std::int64_t from = 0)
      : window_(window), length_(length), from_(from) {}

  std::int64_t Next(std::int64_t limit) override;
  std::int64_t Position() const { return from_; }

 private:
  // The next offset of one first byte; at is -1 when none is known.
  struct Track {
    std::uint8_t byte;
    std::int64_t at = -1;
    std::int64_t clearTo = 0;  // no such byte in [from_, clearTo)
  };

  std::int64_t Peek(Track& track, std::int64_t limit);
  std::int64_t Find(std::uint8_t byte, std::int64_t from, std::int64_t limit);

  DataWindow& window_;
  std::int64_t length_;
  std::int64_t from_;  // the next offset to look at
  Track r_{'R'};
  Track b_{'B'};
};

}  // namespace tavrolin::engine

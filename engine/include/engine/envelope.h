// A wave's outline for a thumbnail: the lowest and the highest sample of each
// of a few hundred equal stretches of its audio, over all its channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/wave_walk.h"

namespace tavrolin::engine {

// How a format stores its samples, where the program can read them.
enum class SampleCoding : std::uint8_t {
  None,  // compressed, or a layout the program does not read
  Unsigned8,
  Signed16,
  Signed24,
  Signed32,
  Float32,
  Float64,
  ALaw,
  MuLaw,
};

// PCM, IEEE float, A-law and µ-law, directly or as the extensible format's
// sub-format, with one sample per channel in each block.
SampleCoding SampleCodingOf(const FormatChunk& format);

struct Envelope {
  static constexpr std::size_t kPoints = 200;
  static constexpr int kScale = 127;  // full scale, -kScale to kScale
  // Per point, from the start: the lowest and the highest sample, scaled so
  // that full scale is kScale. Fewer points than kPoints only for a wave of
  // fewer frames; empty when there is nothing to show.
  std::vector<std::int8_t> low;
  std::vector<std::int8_t> high;
};

// Takes the audio in pieces of any size, as it goes by. Frame i of F belongs
// to point floor(i * P / F), P = min(kPoints, F).
class EnvelopeBuilder {
 public:
  // audioBytes: the bytes of audio that will be added; a last partial frame
  // counts for nothing. bigEndian: RIFX stores its samples so.
  EnvelopeBuilder(const FormatChunk& format, bool bigEndian, std::uint64_t audioBytes);

  bool Readable() const { return coding_ != SampleCoding::None && frames_ > 0; }
  void Add(std::span<const std::uint8_t> bytes);
  Envelope Finish() const;

 private:
  void AddSample(const std::uint8_t* sample);
  // count whole frames, all of them in the current point.
  void AddFrames(const std::uint8_t* frames, std::uint64_t count);
  void EndFrame();

  SampleCoding coding_ = SampleCoding::None;
  bool bigEndian_ = false;
  std::size_t sampleBytes_ = 0;
  std::size_t frameBytes_ = 0;
  std::uint64_t frames_ = 0;
  std::size_t points_ = 0;
  std::vector<std::uint8_t> partial_;  // the bytes of a sample split between two pieces
  std::size_t inFrame_ = 0;            // bytes of the current frame seen
  std::uint64_t frame_ = 0;            // index of the current frame
  std::size_t point_ = 0;
  std::uint64_t nextPointStart_ = 0;  // the first frame of point_ + 1
  std::vector<double> low_;
  std::vector<double> high_;
  std::vector<bool> seen_;
};

}  // namespace tavrolin::engine

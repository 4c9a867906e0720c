/*
 * Boils a stream of audio bytes down to a short row of points, each with the lowest and highest
 * sample value in its run of frames over all channels. The format settles the sample coding, and
 * the constructor shares the frames out among the points. Add then takes the bytes in file order,
 * cut anywhere, and sends whole frames to AddFrames and stray samples to AddSample. Both merge
 * into the current point and step to the next at nextPointStart_. Position is known only by
 * counting, so a gap or a repeat would shift all that follows. Finish scales the points to signed
 * bytes.
 */
#include "engine/envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrolin::engine {

namespace {

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kFloat = 0x0003;
constexpr std::uint16_t kALaw = 0x0006;
constexpr std::uint16_t kMuLaw = 0x0007;
// Under this tag the coding that counts stands in subFormat.
constexpr std::uint16_t kExtensible = 0xFFFE;

// The sizes match the containers SampleCodingOf accepts, so frameBytes_ / sampleBytes_ is the
// channel count.
std::size_t SampleBytesOf(SampleCoding coding) {
  switch (coding) {
    case SampleCoding::None:
      return 0;
    case SampleCoding::Unsigned8:
    case SampleCoding::ALaw:
    case SampleCoding::MuLaw:
      return 1;
    case SampleCoding::Signed16:
      return 2;
    case SampleCoding::Signed24:
      return 3;
    case SampleCoding::Signed32:
    case SampleCoding::Float32:
      return 4;
    case SampleCoding::Float64:
      return 8;
  }
  return 0;
}

// G.711, as its decoders expand a byte to 16-bit linear, scaled to [-1, 1].
double FromALaw(std::uint8_t byte) {
  // A-law bytes are stored with every other bit inverted; this undoes it. 0xD5 becomes 0x80:
  // exponent 0, magnitude 8, and a set top bit means positive, so 8 / 32768.
  const int value = byte ^ 0x55;
  const int exponent = (value >> 4) & 0x07;
  int magnitude = ((value & 0x0F) << 4) + 8;
  // Exponents 0 and 1 share a step size, hence the shift by one less. The largest magnitude is
  // (248 + 256) << 6 = 32256.
  if (exponent != 0) magnitude = (magnitude + 0x100) << (exponent - 1);
  return ((value & 0x80) != 0 ? magnitude : -magnitude) / 32768.0;
}

double FromMuLaw(std::uint8_t byte) {
  // All bits are stored inverted, and here a set top bit means negative, the reverse of A-law.
  // 0xFF gives 0; 0x00 gives -(((120 + 132) << 7) - 132) = -32124.
  const int value = ~byte & 0xFF;
  const int exponent = (value >> 4) & 0x07;
  const int magnitude = ((((value & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return ((value & 0x80) != 0 ? -magnitude : magnitude) / 32768.0;
}

// The first frame of point p of `points` over `frames`: ceil(p * frames / points),
// without overflow.
std::uint64_t PointStart(std::uint64_t p, std::uint64_t frames, std::uint64_t points) {
  // Dividing before multiplying keeps p * frames from ever being formed. With 10 frames over 4
  // points, p = 1 gives 2 + 0 + 1 = 3 and p = 2 gives 4 + 1 + 0 = 5; the points start at 0, 3, 5
  // and 8.
  const std::uint64_t whole = p * (frames / points);
  const std::uint64_t rest = p * (frames % points);
  return whole + rest / points + (rest % points != 0 ? 1 : 0);
}

// The lowest and the highest value of a run of samples; seen false when
// none had one (all of them NaN).
struct Extremes {
  double low = 0.0;
  double high = 0.0;
  bool seen = false;
};

// Integer samples: compared as integers, then scaled as each one would be,
// which keeps their order.
template <class Read, class Scale>
Extremes IntegerExtremes(const std::uint8_t* bytes, std::size_t samples, std::size_t step,
                         Read read, Scale scale) {
  // The first sample seeds both ends, so there must be one to read.
  if (samples == 0) return {};
  std::int32_t low = read(bytes);
  std::int32_t high = low;
  for (std::size_t i = 1; i < samples; ++i) {
    const std::int32_t value = read(bytes + i * step);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {scale(low), scale(high), samples > 0};
}

template <class Value, class Read>
Extremes ValueExtremes(const std::uint8_t* bytes, std::size_t samples, std::size_t step,
                       Read read) {
  Extremes extremes;
  for (std::size_t i = 0; i < samples; ++i) {
    const Value value = read(bytes + i * step);
    // A NaN taken as the first value would stick, since no comparison with it is true.
    if (std::isnan(value)) continue;
    if (!extremes.seen) {
      extremes = {static_cast<double>(value), static_cast<double>(value), true};
    } else {
      extremes.low = std::min(extremes.low, static_cast<double>(value));
      extremes.high = std::max(extremes.high, static_cast<double>(value));
    }
  }
  return extremes;
}

// The common cases in loops simple enough for the compiler to run many
// samples an instruction: bytes, and 16-bit samples in the machine's order.
Extremes ByteExtremes(const std::uint8_t* bytes, std::size_t samples) {
  // Each end starts at the opposite limit, so the first byte replaces both. With no samples the
  // values mean nothing and seen is false.
  std::uint8_t low = 0xFF;
  std::uint8_t high = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    low = std::min(low, bytes[i]);
    high = std::max(high, bytes[i]);
  }
  // Unsigned bytes have their zero at 128: 0 becomes -1.0 and 255 becomes 127 / 128.
  return {(low - 128) / 128.0, (high - 128) / 128.0, samples > 0};
}

Extremes NativeShortExtremes(const std::uint8_t* bytes, std::size_t samples) {
  std::int16_t low = std::numeric_limits<std::int16_t>::max();
  std::int16_t high = std::numeric_limits<std::int16_t>::min();
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t value = 0;
    // Copied rather than cast, because the bytes may start at an odd address.
    std::memcpy(&value, bytes + 2 * i, 2);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {low / 32768.0, high / 32768.0, samples > 0};
}

// Leaves the sample in out with its lowest byte first, whichever order the file uses.
template <std::size_t N>
void Ordered(const std::uint8_t* sample, bool bigEndian, std::uint8_t (&out)[N]) {
  std::memcpy(out, sample, N);
  if (bigEndian) std::reverse(out, out + N);
}

// The sample's bytes as a T, once they stand in this machine's order.
template <typename T>
T Loaded(const std::uint8_t* sample, bool bigEndian) {
  std::uint8_t ordered[sizeof(T)];
  Ordered(sample, bigEndian, ordered);
  T value{};
  std::memcpy(&value, ordered, sizeof(T));
  return value;
}

std::int8_t Scaled(double value) {
  // Float samples may lie beyond full scale or be infinite; cutting them to [-1, 1] first keeps
  // the result within kScale on either side.
  const double clamped = std::clamp(value, -1.0, 1.0);
  return static_cast<std::int8_t>(std::lround(clamped * Envelope::kScale));
}

}  // namespace

SampleCoding SampleCodingOf(const FormatChunk& format) {
  const std::uint16_t tag = format.formatTag == kExtensible ? format.subFormat : format.formatTag;
  // The zero test must come first, as it guards the division by channels.
  if (format.channels == 0 || format.blockAlign % format.channels != 0) return SampleCoding::None;
  const std::size_t container = format.blockAlign / format.channels;
  const std::size_t bits = format.bitsPerSample;
  // A blockAlign of 0 ends here too: its container is 0 bytes, fewer than any non-zero bits need.
  // The constructor can therefore divide by the frame size.
  if (bits == 0 || bits > container * 8) return SampleCoding::None;
  switch (tag) {
    case kPcm:
      // The container decides, not the bits: 20-bit stereo with a blockAlign of 6 has 3-byte
      // containers and is read as Signed24.
      switch (container) {
        case 1:
          return SampleCoding::Unsigned8;
        case 2:
          return SampleCoding::Signed16;
        case 3:
          return SampleCoding::Signed24;
        case 4:
          return SampleCoding::Signed32;
        default:
          return SampleCoding::None;
      }
    case kFloat:
      if (container == 4 && bits == 32) return SampleCoding::Float32;
      if (container == 8 && bits == 64) return SampleCoding::Float64;
      return SampleCoding::None;
    case kALaw:
      return container == 1 ? SampleCoding::ALaw : SampleCoding::None;
    case kMuLaw:
      return container == 1 ? SampleCoding::MuLaw : SampleCoding::None;
    default:
      return SampleCoding::None;
  }
}

EnvelopeBuilder::EnvelopeBuilder(const FormatChunk& format, bool bigEndian,
                                 std::uint64_t audioBytes)
    : coding_(SampleCodingOf(format)), bigEndian_(bigEndian) {
  if (coding_ == SampleCoding::None) return;
  sampleBytes_ = SampleBytesOf(coding_);
  frameBytes_ = format.blockAlign;
  // A partial frame at the end is dropped: 1003 bytes of 4-byte frames make 250.
  frames_ = audioBytes / frameBytes_;
  // Never more points than frames, so each point gets at least one frame.
  points_ = static_cast<std::size_t>(std::min<std::uint64_t>(Envelope::kPoints, frames_));
  if (points_ == 0) return;
  // Where point 0 ends. For the last point this value equals frames_.
  nextPointStart_ = PointStart(1, frames_, points_);
  low_.assign(points_, 0.0);
  high_.assign(points_, 0.0);
  seen_.assign(points_, false);
  partial_.reserve(sampleBytes_);
}

// For 16-bit stereo, a call with 7 bytes sends 4 as a whole frame and 2 as a sample, and keeps 1
// in partial_. The next call's first byte completes that sample and with it the frame.
void EnvelopeBuilder::Add(std::span<const std::uint8_t> bytes) {
  if (!Readable()) return;
  std::size_t at = 0;
  // Bytes after the last whole frame are ignored.
  while (at < bytes.size() && frame_ < frames_) {
    if (partial_.empty() && inFrame_ == 0 && bytes.size() - at >= frameBytes_) {
      // Whole frames, as many as the current point takes, in one go.
      const std::uint64_t count =
          std::min<std::uint64_t>(nextPointStart_ - frame_, (bytes.size() - at) / frameBytes_);
      // count is at least 1, since nextPointStart_ lies beyond frame_ while frames remain, so the
      // loop moves on.
      AddFrames(bytes.data() + at, count);
      at += static_cast<std::size_t>(count) * frameBytes_;
      continue;
    }
    // Inside a frame that an earlier call cut, go sample by sample until the next frame starts.
    if (partial_.empty() && bytes.size() - at >= sampleBytes_) {
      AddSample(bytes.data() + at);
      at += sampleBytes_;
      continue;
    }
    partial_.push_back(bytes[at++]);
    if (partial_.size() == sampleBytes_) {
      AddSample(partial_.data());
      partial_.clear();
    }
  }
}

// The frames must start on a frame boundary and not reach past nextPointStart_, because all their
// samples go into the one current point.
void EnvelopeBuilder::AddFrames(const std::uint8_t* frames, std::uint64_t count) {
  const std::size_t samples = static_cast<std::size_t>(count) * (frameBytes_ / sampleBytes_);
  const std::size_t step = sampleBytes_;
  const bool big = bigEndian_;
  Extremes extremes;
  switch (coding_) {
    case SampleCoding::None:
      return;
    case SampleCoding::Unsigned8:
      extremes = ByteExtremes(frames, samples);
      break;
    case SampleCoding::ALaw:
      extremes = ValueExtremes<double>(frames, samples, step,
                                       [](const std::uint8_t* p) { return FromALaw(*p); });
      break;
    case SampleCoding::MuLaw:
      extremes = ValueExtremes<double>(frames, samples, step,
                                       [](const std::uint8_t* p) { return FromMuLaw(*p); });
      break;
    case SampleCoding::Signed16:
      // True when file and machine agree, both big-endian or both little-endian.
      if (big == (std::endian::native == std::endian::big)) {
        extremes = NativeShortExtremes(frames, samples);
        break;
      }
      extremes = IntegerExtremes(
          frames, samples, step,
          [big](const std::uint8_t* p) {
            // The cast to 16 bits brings in the sign: FF FE in big-endian order is 0xFFFE, so -2.
            return std::int32_t{big ? static_cast<std::int16_t>(p[0] << 8 | p[1])
                                    : static_cast<std::int16_t>(p[0] | p[1] << 8)};
          },
          [](std::int32_t v) { return v / 32768.0; });
      break;
    case SampleCoding::Signed24:
      extremes = IntegerExtremes(
          frames, samples, step,
          [big](const std::uint8_t* p) {
            std::uint8_t o[3];
            Ordered(p, big, o);
            std::int32_t raw = o[0] | (o[1] << 8) | (o[2] << 16);
            // Extends the sign from bit 23: 0xFFFFFF becomes 16777215 - 16777216 = -1.
            if ((raw & 0x800000) != 0) raw -= 0x1000000;
            return raw;
          },
          [](std::int32_t v) { return v / 8388608.0; });
      break;
    case SampleCoding::Signed32:
      extremes = IntegerExtremes(
          frames, samples, step,
          [big](const std::uint8_t* p) {
            return static_cast<std::int32_t>(Loaded<std::uint32_t>(p, big));
          },
          [](std::int32_t v) { return v / 2147483648.0; });
      break;
    case SampleCoding::Float32:
      extremes = ValueExtremes<float>(
          frames, samples, step, [big](const std::uint8_t* p) { return Loaded<float>(p, big); });
      break;
    case SampleCoding::Float64:
      extremes = ValueExtremes<double>(
          frames, samples, step, [big](const std::uint8_t* p) { return Loaded<double>(p, big); });
      break;
  }
  if (extremes.seen) {
    // The first values replace the 0.0 put there at the start. Merging with it would give a run
    // between 0.2 and 0.5 a low of 0.
    if (!seen_[point_]) {
      low_[point_] = extremes.low;
      high_[point_] = extremes.high;
      seen_[point_] = true;
    } else {
      low_[point_] = std::min(low_[point_], extremes.low);
      high_[point_] = std::max(high_[point_], extremes.high);
    }
  }
  // Frames holding nothing but NaN count as well, or later ones would land in the wrong point.
  frame_ += count;
  // The last point has no successor, so point_ stays a valid index after the final frame.
  if (frame_ == nextPointStart_ && point_ + 1 < points_) {
    ++point_;
    nextPointStart_ = PointStart(point_ + 1, frames_, points_);
  }
}

// Takes one sample that did not arrive within a whole frame. Where the caller cuts the bytes
// decides between this and AddFrames, so a change to a coding's scaling belongs in both.
void EnvelopeBuilder::AddSample(const std::uint8_t* sample) {
  // Room for the widest sample, a Float64.
  std::uint8_t ordered[8];
  std::memcpy(ordered, sample, sampleBytes_);
  if (bigEndian_ && sampleBytes_ > 1) std::reverse(ordered, ordered + sampleBytes_);
  double value = 0.0;
  switch (coding_) {
    case SampleCoding::None:
      return;
    case SampleCoding::Unsigned8:
      value = (ordered[0] - 128) / 128.0;
      break;
    case SampleCoding::ALaw:
      value = FromALaw(ordered[0]);
      break;
    case SampleCoding::MuLaw:
      value = FromMuLaw(ordered[0]);
      break;
    case SampleCoding::Signed16:
      value = static_cast<std::int16_t>(ordered[0] | (ordered[1] << 8)) / 32768.0;
      break;
    case SampleCoding::Signed24: {
      std::int32_t raw = ordered[0] | (ordered[1] << 8) | (ordered[2] << 16);
      if ((raw & 0x800000) != 0) raw -= 0x1000000;
      value = raw / 8388608.0;
      break;
    }
    case SampleCoding::Signed32: {
      std::uint32_t raw = 0;
      std::memcpy(&raw, ordered, 4);
      value = static_cast<std::int32_t>(raw) / 2147483648.0;
      break;
    }
    case SampleCoding::Float32: {
      float raw = 0;
      std::memcpy(&raw, ordered, 4);
      value = raw;
      break;
    }
    case SampleCoding::Float64:
      std::memcpy(&value, ordered, 8);
      break;
  }
  // A NaN says nothing about loudness.
  if (!std::isnan(value)) {
    if (!seen_[point_]) {
      low_[point_] = high_[point_] = value;
      seen_[point_] = true;
    } else {
      low_[point_] = std::min(low_[point_], value);
      high_[point_] = std::max(high_[point_], value);
    }
  }
  inFrame_ += sampleBytes_;
  // Reached exactly, as the frame size is a whole number of samples.
  if (inFrame_ == frameBytes_) EndFrame();
}

// The same step as at the end of AddFrames, for a single frame.
void EnvelopeBuilder::EndFrame() {
  inFrame_ = 0;
  ++frame_;
  if (frame_ == nextPointStart_ && point_ + 1 < points_) {
    ++point_;
    nextPointStart_ = PointStart(point_ + 1, frames_, points_);
  }
}

// Changes nothing in the builder. An unreadable format gives empty lists; a point that has had no
// usable sample comes out as 0 at both ends.
Envelope EnvelopeBuilder::Finish() const {
  Envelope envelope;
  if (!Readable()) return envelope;
  envelope.low.reserve(points_);
  envelope.high.reserve(points_);
  for (std::size_t p = 0; p < points_; ++p) {
    envelope.low.push_back(Scaled(low_[p]));
    envelope.high.push_back(Scaled(high_[p]));
  }
  return envelope;
}

}  // namespace tavrolin::engine

// The thumbnails' envelope for each sample format, against values worked out
// here from the samples the bytes were made from.
#include "engine/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrolin::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Here container is the bytes one sample takes and bits the number declared valid in it, so the
// two can disagree. Two channels with a container of 4 give a blockAlign of 8 and a byteRate of
// 64000.
FormatChunk Format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                   std::uint16_t container, std::uint16_t subFormat = 0) {
  FormatChunk format;
  format.formatTag = tag;
  format.channels = channels;
  format.sampleRate = 8000;
  format.bitsPerSample = bits;
  format.blockAlign = static_cast<std::uint16_t>(channels * container);
  format.byteRate = format.sampleRate * format.blockAlign;
  format.subFormat = subFormat;
  return format;
}

// Writes only the low count bytes, lowest first, whatever the host's byte order. A negative level
// cast to 64 bits keeps its two's complement form when cut short: -1 in 3 bytes becomes FF FF FF.
void PutLittle(Bytes& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A sample from its value in [-1, 1]: its bytes and the value they stand for.
struct Encoded {
  Bytes bytes;
  double value = 0.0;
};

// The value kept is worked out again from the rounded level, so the expected envelope includes the
// loss of quantising. In 2 bytes 0.5 gives level 16384, the bytes 00 40 and the value 0.5 again;
// 1.0 has no level of its own and is clamped to 32767.
Encoded Integer(double value, int bytes) {
  const double full = std::ldexp(1.0, 8 * bytes - 1);
  const auto level =
      static_cast<std::int64_t>(std::clamp(std::floor(value * full), -full, full - 1));
  Encoded encoded;
  encoded.value = static_cast<double>(level) / full;
  PutLittle(encoded.bytes, static_cast<std::uint64_t>(level), bytes);
  return encoded;
}

// Eight-bit samples are stored with an offset of 128 instead of a sign: 0.5 is level 64 and byte
// 192, and silence is byte 128.
Encoded Unsigned8(double value) {
  const auto level = static_cast<int>(std::clamp(std::floor(value * 128), -128.0, 127.0));
  return {{static_cast<std::uint8_t>(level + 128)}, level / 128.0};
}

Encoded Float32(double value) {
  const auto single = static_cast<float>(value);
  std::uint32_t raw = 0;
  std::memcpy(&raw, &single, 4);
  // The narrowed number is the expected value, as the bytes carry no more precision than that.
  Encoded encoded{{}, single};
  PutLittle(encoded.bytes, raw, 4);
  return encoded;
}

Encoded Float64(double value) {
  std::uint64_t raw = 0;
  std::memcpy(&raw, &value, 8);
  Encoded encoded{{}, value};
  PutLittle(encoded.bytes, raw, 8);
  return encoded;
}

// G.711's code words and the 16-bit values its tables give them.
const std::vector<std::pair<std::uint8_t, int>> kALaw = {
    {0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}, {0xC5, 264}, {0xE5, 1056}, {0x65, -1056}};
const std::vector<std::pair<std::uint8_t, int>> kMuLaw = {
    {0xFF, 0},  {0x80, 32124}, {0x00, -32124}, {0xFE, 8},
    {0x7E, -8}, {0xEF, 132},   {0xCF, 924},    {0x9F, 8316}};

// Needs a table that is not empty. For 0.02 (655.36 of 32768) the µ-law table offers 132 and 924
// as neighbours; 924 is nearer, so the byte is 0xCF. On a tie the earlier entry wins, so silence
// in A-law, which has no zero here, becomes 0xD5 with the value 8.
Encoded FromTable(const std::vector<std::pair<std::uint8_t, int>>& table, double value) {
  // The code word whose value lies nearest.
  const auto nearest = std::min_element(table.begin(), table.end(), [&](auto a, auto b) {
    return std::abs(a.second / 32768.0 - value) < std::abs(b.second / 32768.0 - value);
  });
  return {{nearest->first}, nearest->second / 32768.0};
}

// Frames of a tone louder towards the end on channel 0, and quieter copies
// of it on the other channels.
double Signal(std::size_t frame, std::size_t channel, std::size_t frames) {
  // Rises from 0.1 to just under 0.95, so the signal stays inside [-1, 1] and the integer encoders
  // never have to clamp it.
  const double loudness = 0.1 + 0.85 * static_cast<double>(frame) / static_cast<double>(frames);
  return loudness * std::sin(static_cast<double>(frame) * 0.37) / static_cast<double>(channel + 1);
}

struct Made {
  Bytes bytes;
  Envelope expected;
};

// The bytes of the signal and the envelope its values call for.
Made Make(std::size_t frames, std::size_t channels, const std::function<Encoded(double)>& encode,
          bool bigEndian) {
  Made made;
  // With fewer frames than kPoints each frame gets a point of its own. As points never exceed
  // frames, no point is left without samples and the infinities below are always replaced.
  const std::size_t points = std::min(Envelope::kPoints, frames);
  std::vector<double> low(points, std::numeric_limits<double>::infinity());
  std::vector<double> high(points, -std::numeric_limits<double>::infinity());
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Multiplying before dividing spreads the remainder over the points: with 450 frames and 200
    // points, frames 0 to 2 go to point 0 and frames 3 and 4 to point 1.
    const std::size_t point = frame * points / frames;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      Encoded sample = encode(Signal(frame, channel, frames));
      // Only the bytes within a sample are turned round; the order of the channels stays.
      if (bigEndian) std::reverse(sample.bytes.begin(), sample.bytes.end());
      made.bytes.insert(made.bytes.end(), sample.bytes.begin(), sample.bytes.end());
      // All channels share one low and one high per point. Where a point holds a single positive
      // frame, the high comes from channel 0 and the low from the quietest channel.
      low[point] = std::min(low[point], sample.value);
      high[point] = std::max(high[point], sample.value);
    }
  }
  for (std::size_t p = 0; p < points; ++p) {
    // Scaling by 127 keeps both ends inside a signed byte, and lround takes halves away from zero:
    // 0.5 gives 63.5 and so 64, -0.5 gives -64.
    made.expected.low.push_back(static_cast<std::int8_t>(std::lround(low[p] * 127)));
    made.expected.high.push_back(static_cast<std::int8_t>(std::lround(high[p] * 127)));
  }
  return made;
}

// The builder learns the full length before the first piece. The piece size must not be zero, or
// the loop would never advance; the last piece may be shorter.
Envelope Build(const FormatChunk& format, bool bigEndian, const Bytes& bytes, std::size_t piece) {
  EnvelopeBuilder builder(format, bigEndian, bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    builder.Add({bytes.data() + at, std::min(piece, bytes.size() - at)});
  }
  return builder.Finish();
}

// One low/high pair per point as text, so that a failed comparison prints the whole envelope. An
// envelope without points gives an empty string.
std::string Shown(const Envelope& envelope) {
  std::string text;
  for (std::size_t i = 0; i < envelope.low.size(); ++i) {
    text += std::to_string(envelope.low[i]) + "/" + std::to_string(envelope.high[i]) + " ";
  }
  return text;
}

// Integer rows fill the whole container even where fewer bits are declared valid, so the 20-bit
// and 24-in-32 rows expect samples scaled by the container's width.
TEST(Envelope, EverySampleFormatAgainstItsSamples) {
  const struct {
    const char* label;
    FormatChunk format;
    std::function<Encoded(double)> encode;
    bool bigEndian = false;
  } cases[] = {
      {"PCM 8-bit, unsigned", Format(1, 1, 8, 1), Unsigned8},
      {"PCM 16-bit stereo", Format(1, 2, 16, 2), [](double v) { return Integer(v, 2); }},
      {"PCM 24-bit, 5 channels", Format(1, 5, 24, 3), [](double v) { return Integer(v, 3); }},
      {"PCM 32-bit", Format(1, 1, 32, 4), [](double v) { return Integer(v, 4); }},
      {"PCM 20 valid bits in 3 bytes", Format(1, 2, 20, 3), [](double v) { return Integer(v, 3); }},
      {"IEEE float 32-bit", Format(3, 2, 32, 4), Float32},
      {"IEEE float 64-bit", Format(3, 1, 64, 8), Float64},
      {"A-law", Format(6, 1, 8, 1), [](double v) { return FromTable(kALaw, v); }},
      {"µ-law stereo", Format(7, 2, 8, 1), [](double v) { return FromTable(kMuLaw, v); }},
      {"extensible PCM 24 in 32", Format(0xFFFE, 2, 24, 4, 1),
       [](double v) { return Integer(v, 4); }},
      {"extensible float", Format(0xFFFE, 1, 32, 4, 3), Float32},
      {"RIFX PCM 16-bit, big-endian", Format(1, 2, 16, 2), [](double v) { return Integer(v, 2); },
       true},
  };
  // 450 frames do not fall evenly into 200 points; 57 frames make 57 points.
  for (const std::size_t frames : {std::size_t{450}, std::size_t{57}, std::size_t{4000}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(frames) + " frames");
      const Made made = Make(frames, c.format.channels, c.encode, c.bigEndian);
      ASSERT_EQ(SampleCodingOf(c.format) == SampleCoding::None, false);
      // Single bytes split every sample wider than a byte, and 7 divides none of the frame sizes
      // here, so cuts fall at shifting places in a frame. The envelope must not depend on where
      // the pieces end.
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, made.bytes.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(Shown(Build(c.format, c.bigEndian, made.bytes, piece)), Shown(made.expected));
      }
    }
  }
}

TEST(Envelope, NothingToShowWhereNoSampleCanBeRead) {
  const struct {
    const char* label;
    FormatChunk format;
  } cases[] = {
      {"MS ADPCM", Format(2, 1, 4, 1)},
      {"IMA ADPCM", Format(0x11, 2, 4, 1)},
      {"extensible without a sub-format", Format(0xFFFE, 2, 16, 2)},
      {"extensible MP3", Format(0xFFFE, 2, 16, 2, 0x55)},
      {"PCM, 5 bytes a sample", Format(1, 1, 40, 5)},
      {"PCM, no channels", Format(1, 0, 16, 2)},
      {"PCM, more bits than the block holds", Format(1, 1, 24, 2)},
      {"float of 16 bits", Format(3, 1, 16, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Enough bytes for many frames in the rows that have channels, so an empty result comes from
    // the format and not from a lack of data. The row with no channels has a blockAlign of 0.
    const Bytes bytes(4096, 0x40);
    EXPECT_TRUE(Build(c.format, false, bytes, bytes.size()).low.empty());
  }
  // No whole frame: nothing either.
  EXPECT_TRUE(Build(Format(1, 2, 16, 2), false, Bytes(3, 0x10), 3).low.empty());
}

// Bytes past the audio said at the start, and a last partial frame, are left out.
TEST(Envelope, OnlyTheWholeFramesOfTheAudioCount) {
  const FormatChunk format = Format(1, 1, 16, 2);
  EnvelopeBuilder builder(format, false, 5);  // two frames and a byte
  // The samples are 0.5 and -0.5, then two near full scale that would show as 127 if they were
  // counted.
  const Bytes bytes = {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0xFF, 0x7F};
  builder.Add(bytes);
  EXPECT_EQ(Shown(builder.Finish()), "64/64 -64/-64 ");
}

TEST(Envelope, NotANumberSaysNothingOfLoudness) {
  const FormatChunk format = Format(3, 2, 32, 4);
  Bytes bytes;
  for (const float value : {std::numeric_limits<float>::quiet_NaN(), 0.5F}) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, &value, 4);
    PutLittle(bytes, raw, 4);
  }
  EXPECT_EQ(Shown(Build(format, false, bytes, bytes.size())), "64/64 ");
}

}  // namespace
}  // namespace tavrolin::engine

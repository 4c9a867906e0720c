/*
 * Builds complete PCM wave files in memory from a recipe, and describes them in words. MakeWave
 * writes the header, then synthesises one frame at a time with integer phase counters, a sine
 * table or a seeded generator. WaveBytes, MakeWave and Describe all round the wanted data size
 * through DataBytesFor, so the length planned, written and described stays the same.
 */
#include "pcm.h"

#include <array>
#include <cstring>

namespace tavrolin::samples {
namespace {

// RIFF header 12, "fmt " chunk 8 + 16, "data" chunk header 8.
constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint32_t kListBytes = 8 + 4 + 8 + 8;  // "LIST" size "INFO" "INAM" size "tavrolin"

// One period of a sine in 1024 steps, from Bhaskara's rational approximation
// so that no floating point can make two machines disagree.
constexpr std::array<std::int16_t, 1024> MakeSineTable() {
  // The formula covers the half period 0 to 511, and the second half is its negative. At k = 256
  // the product is 65536 and the quotient exactly 32767, the peak; at 0 and 512 it is 0. 64-bit
  // values are needed, as the numerator passes 32 bits.
  std::array<std::int16_t, 1024> table{};
  for (int k = 0; k < 1024; ++k) {
    const std::int64_t t = k % 512;
    const std::int64_t product = t * (512 - t);
    const std::int64_t value =
        std::int64_t{32767} * 16 * product / (std::int64_t{5} * 512 * 512 - 4 * product);
    table[k] = static_cast<std::int16_t>(k < 512 ? value : -value);
  }
  return table;
}
constexpr std::array<std::int16_t, 1024> kSine = MakeSineTable();

// A full turn is 2^32, so the phase wraps by plain unsigned overflow. 11025 Hz at a rate of 44100
// gives 2^30, a quarter turn per frame. The widening keeps the shift from losing the frequency.
std::uint32_t PhaseStep(std::uint32_t hertz, std::uint32_t sampleRate) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hertz) << 32) / sampleRate);
}

// The top 10 bits of the phase index the 1024 steps of the table.
std::int16_t SineAt(std::uint32_t phase) {
  // Five eighths of full scale leaves headroom and sounds like a plain tone.
  return static_cast<std::int16_t>(kSine[phase >> 22] * 5 / 8);
}

// Rounds down to whole frames and to an even count, so the data chunk needs no pad byte. With a
// BlockAlign of 1 or 4, 1001 wanted bytes become 1000.
std::uint64_t DataBytesFor(const PcmFormat& format, std::uint64_t wanted) {
  const std::uint64_t unit = format.BlockAlign() % 2 == 0 ? format.BlockAlign() : 2;
  return wanted / unit * unit;
}

// 8-bit PCM is unsigned with silence at 128: -32768 becomes 0 and 32767 becomes 255. Other depths
// are written as signed 16-bit, low byte first.
void PutSample(std::vector<std::uint8_t>& out, const PcmFormat& format, std::int16_t sample) {
  if (format.bitsPerSample == 8) {
    out.push_back(static_cast<std::uint8_t>((sample >> 8) + 128));
  } else {
    const auto bits = static_cast<std::uint16_t>(sample);
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
}

void PutLittleEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

const char* SignalName(Signal signal) {
  switch (signal) {
    case Signal::Tone:
      return "tone";
    case Signal::Chirp:
      return "chirp";
    case Signal::Noise:
      return "noise";
  }
  return "?";
}

}  // namespace

void PutLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

void PutText(std::vector<std::uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

// Counts the plain 44-byte header; a wave made with FirstChunk::List is kListBytes longer.
std::uint64_t WaveBytes(const PcmFormat& format, std::uint64_t dataBytes) {
  return kHeaderBytes + DataBytesFor(format, dataBytes);
}

// The bytes are fixed by the recipe, the size and the choice of first chunk. List puts a LIST
// chunk ahead of "fmt ", so the format is no longer at its usual offset.
std::vector<std::uint8_t> MakeWave(const WaveRecipe& recipe, std::uint64_t dataBytes,
                                   FirstChunk first) {
  const PcmFormat& format = recipe.format;
  const auto data = static_cast<std::uint32_t>(DataBytesFor(format, dataBytes));
  const std::uint32_t extra = first == FirstChunk::List ? kListBytes : 0;
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderBytes + extra + data);

  PutText(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36, plus what follows.
  PutLittleEndian32(out, 36 + extra + data);
  PutText(out, "WAVE");
  if (first == FirstChunk::List) {
    PutText(out, "LIST");
    // 20 bytes: "INFO", "INAM", the inner size and the 8 letters of text.
    PutLittleEndian32(out, kListBytes - 8);
    PutText(out, "INFOINAM");
    PutLittleEndian32(out, 8);
    PutText(out, "tavrolin");
  }
  PutText(out, "fmt ");
  PutLittleEndian32(out, 16);
  PutLittleEndian16(out, 1);  // PCM
  PutLittleEndian16(out, format.channels);
  PutLittleEndian32(out, format.sampleRate);
  PutLittleEndian32(out, format.sampleRate * format.BlockAlign());
  PutLittleEndian16(out, static_cast<std::uint16_t>(format.BlockAlign()));
  PutLittleEndian16(out, format.bitsPerSample);
  PutText(out, "data");
  PutLittleEndian32(out, data);

  const std::uint32_t frames = data / format.BlockAlign();
  const std::uint32_t lowStep = PhaseStep(recipe.lowHz, format.sampleRate);
  const std::uint32_t highStep = PhaseStep(recipe.highHz, format.sampleRate);
  // Phases accumulate from frame to frame instead of being computed from the frame number, so a
  // changing step bends the pitch without a jump in the signal.
  std::uint32_t leftPhase = 0;
  std::uint32_t rightPhase = 0;
  Random noise(recipe.seed);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    std::int16_t left = 0;
    std::int16_t right = 0;
    switch (recipe.signal) {
      case Signal::Tone:
        left = SineAt(leftPhase);
        right = SineAt(rightPhase);
        leftPhase += lowStep;
        rightPhase += highStep;
        break;
      case Signal::Chirp: {
        // Moves in a straight line from lowStep towards highStep; halfway through, the step is
        // their mean. Signed arithmetic lets a chirp fall as well as rise.
        const std::int64_t step =
            lowStep + (static_cast<std::int64_t>(highStep) - lowStep) * frame / frames;
        left = SineAt(leftPhase);
        right = static_cast<std::int16_t>(left / 2);
        leftPhase += static_cast<std::uint32_t>(step);
        break;
      }
      case Signal::Noise: {
        // One draw serves both channels from separate bits, so mono and stereo consume the
        // generator alike. Dividing by 4 keeps the noise within -8192 to 8191.
        const std::uint64_t bits = noise.Next();
        left = static_cast<std::int16_t>(static_cast<std::int16_t>(bits >> 48) / 4);
        right = static_cast<std::int16_t>(static_cast<std::int16_t>(bits >> 16) / 4);
        break;
      }
    }
    PutSample(out, format, left);
    if (format.channels == 2) {
      PutSample(out, format, right);
    }
  }
  return out;
}

// Takes the same dataBytes as MakeWave, so that the duration matches the wave.
std::string Describe(const WaveRecipe& recipe, std::uint64_t dataBytes) {
  const PcmFormat& format = recipe.format;
  std::string text = SignalName(recipe.signal);
  if (recipe.signal == Signal::Tone) {
    text += ' ';
    text += std::to_string(recipe.lowHz);
    text += " Hz";
    if (format.channels == 2 && recipe.highHz != recipe.lowHz) {
      text += " / " + std::to_string(recipe.highHz) + " Hz";
    }
  } else if (recipe.signal == Signal::Chirp) {
    text += ' ';
    text += std::to_string(recipe.lowHz);
    text += " to " + std::to_string(recipe.highHz) + " Hz";
  }
  text += ", " + std::to_string(format.bitsPerSample) + "-bit ";
  text += format.channels == 2 ? "stereo" : "mono";
  text += ", " + std::to_string(format.sampleRate) + " Hz, ";
  const std::uint64_t frames = DataBytesFor(format, dataBytes) / format.BlockAlign();
  // Adding half the rate rounds to the nearest hundredth: 1000 frames at 44100 Hz give 122050 /
  // 44100 = 2, shown as 0.02 s.
  const std::uint64_t centiseconds = (frames * 100 + format.sampleRate / 2) / format.sampleRate;
  // Adding 100 and dropping the first digit keeps the leading zero: 2 becomes "102", then "02".
  const std::string fraction = std::to_string(100 + centiseconds % 100).substr(1);
  text += std::to_string(centiseconds / 100) + "." + fraction + " s";
  return text;
}

// Looks for the tag starting at from or later. A tag cut off by the end does not count, and a from
// past the end gives false.
bool HasRiffTag(std::span<const std::uint8_t> bytes, std::size_t from) {
  for (std::size_t i = from; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 'R' && bytes[i + 1] == 'I' && bytes[i + 2] == 'F' && bytes[i + 3] == 'F') {
      return true;
    }
  }
  return false;
}

}  // namespace tavrolin::samples

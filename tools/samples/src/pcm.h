// Synthetic PCM RIFF/WAVE files, made with integer arithmetic only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrolin::samples {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [low, high].
  std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
    return low + Next() % (high - low + 1);
  }

 private:
  std::uint64_t state_;
};

struct PcmFormat {
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 44100;
  std::uint16_t bitsPerSample = 16;

  std::uint32_t BlockAlign() const { return channels * (bitsPerSample / 8u); }
};

enum class Signal {
  Tone,   // lowHz on the left channel, highHz on the right
  Chirp,  // sweeps from lowHz to highHz
  Noise,
};

struct WaveRecipe {
  PcmFormat format;
  Signal signal = Signal::Tone;
  std::uint32_t lowHz = 440;
  std::uint32_t highHz = 440;
  std::uint64_t seed = 1;
};

enum class FirstChunk {
  Format,  // "fmt " straight after "WAVE", as the scan expects
  List,    // a "LIST" chunk before "fmt ": a valid wave the scan does not know
};

// A whole RIFF/WAVE file with at most dataBytes of samples (whole frames, an
// even count, so no pad byte is needed).
std::vector<std::uint8_t> MakeWave(const WaveRecipe& recipe, std::uint64_t dataBytes,
                                   FirstChunk first = FirstChunk::Format);

// The wave's size on disk for a requested data size.
std::uint64_t WaveBytes(const PcmFormat& format, std::uint64_t dataBytes);

// "tone 440 Hz, 16-bit mono, 44100 Hz, 0.50 s"
std::string Describe(const WaveRecipe& recipe, std::uint64_t dataBytes);

// True when "RIFF" stands anywhere in bytes at or after index from.
bool HasRiffTag(std::span<const std::uint8_t> bytes, std::size_t from);

void PutLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutText(std::vector<std::uint8_t>& out, const char* text);

}  // namespace tavrolin::samples

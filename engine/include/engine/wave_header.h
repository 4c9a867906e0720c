// The 14 bytes that follow the 'R' of an embedded RIFF/WAVE file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrolin::engine {

struct WaveHeader {
  static constexpr std::size_t kSize = 14;

  std::array<std::uint8_t, 3> IffTag{};      // "IFF" in a wave
  std::int32_t RiffSize = 0;                 // bytes that follow this field in the wave
  std::array<std::uint8_t, 7> WaveFmtTag{};  // "WAVEfmt" in a wave

  // Field by field, little-endian, whatever the machine.
  static WaveHeader Parse(std::span<const std::uint8_t, kSize> bytes);
  std::array<std::uint8_t, kSize> Serialize() const;

  bool HasIffTag() const;
  bool HasWaveFmtTag() const;
};

// Bytes the copy takes after the header: RiffSize - 7 (the "WAVEfmt" already
// written); none when that is 0 or less.
inline std::int64_t WaveBodyLength(std::int32_t riffSize) {
  return riffSize > 7 ? std::int64_t{riffSize} - 7 : 0;
}

// The whole output file: the 'R', the header and the body.
inline std::int64_t WaveFileSize(std::int32_t riffSize) {
  return 1 + static_cast<std::int64_t>(WaveHeader::kSize) + WaveBodyLength(riffSize);
}

}  // namespace tavrolin::engine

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

}  // namespace tavrolin::engine

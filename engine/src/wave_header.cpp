/*
 * Converts between raw bytes and the header that follows the 'R' of a RIFF tag: three tag bytes, a
 * little-endian size and seven bytes of form and chunk name. Parse accepts whatever bytes it is
 * given, so a caller asks HasIffTag and HasWaveFmtTag afterwards.
 */
#include "engine/wave_header.h"

#include <algorithm>

namespace tavrolin::engine {
namespace {
constexpr std::array<std::uint8_t, 3> kIff{'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 7> kWaveFmt{'W', 'A', 'V', 'E', 'f', 'm', 't'};
}  // namespace

WaveHeader WaveHeader::Parse(std::span<const std::uint8_t, kSize> bytes) {
  WaveHeader header;
  std::copy_n(bytes.begin(), 3, header.IffTag.begin());
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would reach
  // the sign bit at << 24. Bytes 24 08 00 00 (hex) give 0x0824, or 2084.
  std::uint32_t size =
      static_cast<std::uint32_t>(bytes[3]) | static_cast<std::uint32_t>(bytes[4]) << 8 |
      static_cast<std::uint32_t>(bytes[5]) << 16 | static_cast<std::uint32_t>(bytes[6]) << 24;
  header.RiffSize = static_cast<std::int32_t>(size);
  std::copy_n(bytes.begin() + 7, 7, header.WaveFmtTag.begin());
  return header;
}

std::array<std::uint8_t, WaveHeader::kSize> WaveHeader::Serialize() const {
  std::array<std::uint8_t, kSize> bytes{};
  std::copy(IffTag.begin(), IffTag.end(), bytes.begin());
  auto size = static_cast<std::uint32_t>(RiffSize);
  for (int i = 0; i < 4; ++i) bytes[3 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  std::copy(WaveFmtTag.begin(), WaveFmtTag.end(), bytes.begin() + 7);
  return bytes;
}

bool WaveHeader::HasIffTag() const { return IffTag == kIff; }
bool WaveHeader::HasWaveFmtTag() const { return WaveFmtTag == kWaveFmt; }

}  // namespace tavrolin::engine

// Building data files with embedded waves and traps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavrolin::testing {

using Bytes = std::vector<std::uint8_t>;

// "RIFF", riffSize (little-endian), tag (7 bytes, "WAVEfmt" for a wave).
Bytes RiffHeader(std::int32_t riffSize, std::string_view tag = "WAVEfmt");
// A whole embedded wave: its header and riffSize - 7 body bytes of a pattern
// that holds no 0x52, so the body itself sets no traps.
Bytes Wave(std::int32_t riffSize, std::uint8_t seed = 1);
// A PCM wave with a real "fmt " and "data" chunk.
Bytes PcmWave(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample,
              std::uint32_t dataBytes, std::uint8_t seed = 1);
Bytes Filler(std::size_t count, std::uint8_t value = 0);
Bytes Text(std::string_view text);
// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);

// Appends parts to a data file under construction.
class DataBuilder {
 public:
  DataBuilder& Add(const Bytes& part);
  DataBuilder& Add(std::string_view text);
  DataBuilder& Fill(std::size_t count, std::uint8_t value = 0);
  // Pads with zeros until the size is offset.
  DataBuilder& PadTo(std::size_t offset);
  std::size_t Size() const { return bytes_.size(); }
  Bytes Build() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace tavrolin::testing

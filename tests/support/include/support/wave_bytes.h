// Building data files with embedded waves and traps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace tavrolin::testing {

// "RIFF", riffSize (little-endian), tag (7 bytes, "WAVEfmt" for a wave).
Bytes RiffHeader(std::int32_t riffSize, std::string_view tag = "WAVEfmt");
// A whole embedded wave: its header and riffSize - 7 body bytes of a pattern
// that holds no 0x52, so the body itself sets no traps.
Bytes Wave(std::int32_t riffSize, std::uint8_t seed = 1);
// A PCM wave with a real "fmt " and "data" chunk.
Bytes PcmWave(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample,
              std::uint32_t dataBytes, std::uint8_t seed = 1);
Bytes Filler(std::size_t count, std::uint8_t value = 0);

// Files of the RIFF family chunk by chunk. Sizes are little-endian unless big.
enum class Order { Little, Big };
Bytes Number(std::uint64_t value, int width, Order order = Order::Little);
// A chunk: id, size (the body's unless given), body and, for an odd body, a
// pad byte unless pad is false.
Bytes Chunk(std::string_view id, const Bytes& body, Order order = Order::Little, bool pad = true,
            std::int64_t size = -1);
// The 16 bytes of a "fmt " chunk's body, then extra.
Bytes FmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
              std::uint16_t bitsPerSample, Order order = Order::Little, const Bytes& extra = {});
// tag ("RIFF", "RIFX", "RF64", "BW64"), size (4 + the chunks' bytes unless
// given), form type ("WAVE"), then the chunks.
Bytes RiffForm(std::string_view tag, std::string_view form, std::initializer_list<Bytes> chunks,
               std::int64_t size = -1, Order order = Order::Little);
// count bytes of a pattern that holds no byte a RIFF-family tag starts with.
Bytes Audio(std::size_t count, std::uint8_t seed = 1);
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

/*
 * Assembles byte vectors for test files, from single numbers up to whole RIFF forms, with larger
 * pieces joined from smaller ones. Pattern bodies come from a small generator started by the seed,
 * so equal arguments give equal bytes. Sizes are written as asked even when they disagree with the
 * content, which lets a test declare a false one.
 */
#include "support/wave_bytes.h"

#include <algorithm>

namespace tavrolin::testing {
namespace {

void PutLittle(Bytes& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes RiffHeader(std::int32_t riffSize, std::string_view tag) {
  Bytes bytes = Text("RIFF");
  PutLittle(bytes, static_cast<std::uint32_t>(riffSize), 4);
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  return bytes;
}

// The total is riffSize + 8 bytes: 36 gives 15 header bytes and 29 of body. At 7 or less only the
// header remains, and the 64-bit subtraction keeps even the lowest riffSize from overflowing.
Bytes Wave(std::int32_t riffSize, std::uint8_t seed) {
  Bytes bytes = RiffHeader(riffSize);
  std::uint32_t state = seed;
  for (std::int64_t i = 0; i < std::int64_t{riffSize} - 7; ++i) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform.
    state = state * 1103515245u + 12345u;
    auto byte = static_cast<std::uint8_t>(state >> 16);
    bytes.push_back(byte == 0x52 ? 0x53 : byte);
  }
  return bytes;
}

Bytes PcmWave(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample,
              std::uint32_t dataBytes, std::uint8_t seed) {
  // 4 for "WAVE", 24 for the whole "fmt " chunk and 8 for the data chunk's header. The file is
  // thus 44 + dataBytes long.
  Bytes bytes = RiffHeader(static_cast<std::int32_t>(4 + 24 + 8 + dataBytes), "WAVEfmt");
  // Completes the chunk id "fmt ", of which the 7-byte tag holds only three letters.
  bytes.push_back(' ');
  PutLittle(bytes, 16, 4);
  PutLittle(bytes, 1, 2);  // PCM
  PutLittle(bytes, channels, 2);
  PutLittle(bytes, sampleRate, 4);
  std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
  PutLittle(bytes, sampleRate * blockAlign, 4);
  PutLittle(bytes, blockAlign, 2);
  PutLittle(bytes, bitsPerSample, 2);
  Bytes data = Text("data");
  bytes.insert(bytes.end(), data.begin(), data.end());
  PutLittle(bytes, dataBytes, 4);
  std::uint32_t state = seed;
  for (std::uint32_t i = 0; i < dataBytes; ++i) {
    state = state * 1103515245u + 12345u;
    // Unlike in Wave, 0x52 is not replaced, so the samples may contain it.
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return bytes;
}

Bytes Filler(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes Number(std::uint64_t value, int width, Order order) {
  Bytes bytes;
  for (int i = 0; i < width; ++i) {
    // Big with width 4 shifts by 24, 16, 8 and 0. The width must not exceed 8, or the shift would
    // pass the 64 bits of value.
    const int shift = 8 * (order == Order::Little ? i : width - 1 - i);
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

Bytes Chunk(std::string_view id, const Bytes& body, Order order, bool pad, std::int64_t size) {
  Bytes bytes = Concat(
      {Text(id),
       Number(static_cast<std::uint64_t>(size < 0 ? std::int64_t(body.size()) : size), 4, order),
       body});
  // The pad byte is not counted in the size: a body of 3 declares 3 and takes 12 bytes in all. It
  // depends on the body's real length, even when another size was given.
  if (pad && body.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

Bytes FmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
              std::uint16_t bitsPerSample, Order order, const Bytes& extra) {
  // Integer division makes mono 4-bit 0, which is raised to 1; stereo 16-bit gives 4.
  const auto blockAlign = static_cast<std::uint16_t>(std::max(1, channels * bitsPerSample / 8));
  return Concat({Number(formatTag, 2, order), Number(channels, 2, order),
                 Number(sampleRate, 4, order),
                 Number(std::uint64_t{sampleRate} * blockAlign, 4, order),
                 Number(blockAlign, 2, order), Number(bitsPerSample, 2, order), extra});
}

Bytes RiffForm(std::string_view tag, std::string_view form, std::initializer_list<Bytes> chunks,
               std::int64_t size, Order order) {
  Bytes all;
  for (const Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  // The 4 stands for the form type, so form should have four characters. Pad bytes inside the
  // chunks are counted here.
  const auto declared = static_cast<std::uint64_t>(size < 0 ? std::int64_t(4 + all.size()) : size);
  return Concat({Text(tag), Number(declared, 4, order), Text(form), all});
}

Bytes Audio(std::size_t count, std::uint8_t seed) {
  Bytes bytes;
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    auto byte = static_cast<std::uint8_t>(state >> 16);
    // 'R' starts RIFF, RIFX and RF64, and 'B' starts BW64. They become 'S' and 'C', which start
    // none of them.
    bytes.push_back(byte == 'R' || byte == 'B' ? byte + 1 : byte);
  }
  return bytes;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

DataBuilder& DataBuilder::Add(const Bytes& part) {
  bytes_.insert(bytes_.end(), part.begin(), part.end());
  return *this;
}

DataBuilder& DataBuilder::Add(std::string_view text) { return Add(Text(text)); }

DataBuilder& DataBuilder::Fill(std::size_t count, std::uint8_t value) {
  bytes_.insert(bytes_.end(), count, value);
  return *this;
}

DataBuilder& DataBuilder::PadTo(std::size_t offset) {
  // Never shrinks: if the data is already past offset it stays as it is, and the next part starts
  // later than offset.
  if (bytes_.size() < offset) bytes_.resize(offset, 0);
  return *this;
}

}  // namespace tavrolin::testing

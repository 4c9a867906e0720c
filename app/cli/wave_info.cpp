/*
 * Walks the chunks in a wave's first bytes to find its format and playing time, and quotes text
 * for JSON. ReadWaveInfo steps from chunk to chunk inside both the bytes given and the size the
 * header claims; the little-endian and id helpers check no bounds themselves and rely on it having
 * done so. JsonString shares nothing with that walk.
 */
#include "wave_info.h"

#include <algorithm>
#include <cstdio>

#include "encoding/utf8.h"

namespace tavrolin::cli {

namespace {

std::uint32_t Little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Little16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool IdIs(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
  return std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

constexpr std::size_t kFirstChunk = 12;  // after "RIFF", the size and "WAVE"
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFmtFields = 16;

}  // namespace

WaveInfo ReadWaveInfo(std::span<const std::uint8_t> lead, std::int32_t riffSize) {
  WaveInfo info;
  const auto waveEnd = static_cast<std::uint64_t>(engine::WaveFileSize(riffSize));
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(lead.size(), waveEnd));
  std::size_t at = kFirstChunk;
  while (at + kChunkHeader <= end) {
    const std::uint32_t size = Little32(lead, at + 4);
    const std::size_t body = at + kChunkHeader;
    if (IdIs(lead, at, "fmt ") && !info.format) {
      if (size < kFmtFields || body + kFmtFields > end) break;
      info.format =
          WaveFormat{Little16(lead, body), Little16(lead, body + 2), Little32(lead, body + 4),
                     Little32(lead, body + 8), Little16(lead, body + 14)};
    } else if (IdIs(lead, at, "data")) {
      // The time needs the byte rate, so a "data" chunk met before a "fmt " one leaves seconds
      // empty. 88200 bytes held at a byteRate of 176400 give 0.5.
      if (info.format && info.format->byteRate > 0) {
        // A size claiming more than the wave holds is cut to the wave.
        const std::uint64_t held = std::min<std::uint64_t>(size, waveEnd - body);
        info.seconds = static_cast<double>(held) / info.format->byteRate;
      }
      break;
    }
    // An odd size is followed by a pad byte: a body at 20 with size 17 puts the next header at 38.
    // The sum is 64-bit because size may be near 4 GiB, and it is held against end before being
    // narrowed.
    const std::uint64_t next = std::uint64_t{body} + size + (size & 1);
    if (next > end) break;
    at = static_cast<std::size_t>(next);
  }
  return info;
}

std::string JsonString(const std::string& text) {
  const std::string valid = encoding::ToValidUtf8(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const char32_t c = encoding::DecodeUtf8(valid, i);
    // C1 and the bidirectional controls are escaped too, so that the
    // document shown on a terminal cannot drive it; the value is the same.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(valid, start, i - start);
    }
  }
  out += '"';
  return out;
}

}  // namespace tavrolin::cli

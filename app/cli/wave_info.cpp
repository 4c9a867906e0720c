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
      if (info.format && info.format->byteRate > 0) {
        // A size claiming more than the wave holds is cut to the wave.
        const std::uint64_t held = std::min<std::uint64_t>(size, waveEnd - body);
        info.seconds = static_cast<double>(held) / info.format->byteRate;
      }
      break;
    }
    const std::uint64_t next = std::uint64_t{body} + size + (size & 1);
    if (next > end) break;
    at = static_cast<std::size_t>(next);
  }
  return info;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : encoding::ToValidUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace tavrolin::cli

#include "wave_info.h"

#include <algorithm>
#include <cstdio>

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

std::int64_t WaveFileSize(std::int32_t riffSize) {
  // A size of 7 or less leaves only the 'R' and the header.
  return std::max<std::int64_t>(std::int64_t{riffSize} + 8, 15);
}

WaveInfo ReadWaveInfo(std::span<const std::uint8_t> lead, std::int32_t riffSize) {
  WaveInfo info;
  const auto waveEnd = static_cast<std::uint64_t>(WaveFileSize(riffSize));
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(lead.size(), waveEnd));
  std::size_t at = kFirstChunk;
  while (at + kChunkHeader <= end) {
    const std::uint32_t size = Little32(lead, at + 4);
    const std::size_t body = at + kChunkHeader;
    if (IdIs(lead, at, "fmt ") && !info.format) {
      if (size < kFmtFields || body + kFmtFields > end) break;
      info.format = WaveFormat{Little16(lead, body), Little16(lead, body + 2),
                               Little32(lead, body + 4), Little32(lead, body + 8),
                               Little16(lead, body + 14)};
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
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // One UTF-8 sequence, checked whole: shortest form, no surrogates, at most U+10FFFF.
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      point = c & 0x07;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    valid = valid && !(length == 3 && point < 0x800) && !(length == 4 && point < 0x10000) &&
            !(point >= 0xD800 && point <= 0xDFFF) && point <= 0x10FFFF;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
  return out;
}

}  // namespace tavrolin::cli

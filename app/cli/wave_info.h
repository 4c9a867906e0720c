// What a listing tells about one wave, read from its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/wave_header.h"

namespace tavrolin::cli {

struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t bitsPerSample = 0;
};

struct WaveInfo {
  std::optional<WaveFormat> format;  // when the whole "fmt " chunk is in lead
  std::optional<double> seconds;     // when the "data" chunk's header is too
};

// lead: the wave's first bytes ('R' first) as the data file holds them;
// riffSize: its header's size. Chunks are looked for only inside both.
WaveInfo ReadWaveInfo(std::span<const std::uint8_t> lead, std::int32_t riffSize);

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace tavrolin::cli

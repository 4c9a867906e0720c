// The layouts of real-world waves the thorough scan is judged on, each with
// what the legacy rule and the thorough scan make of it; shared by the scan's
// tests and by the program that writes them out as data files.
#pragma once

#include <cstdint>
#include <vector>

#include "support/wave_bytes.h"

namespace tavrolin::testing {

struct Layout {
  const char* label;
  Bytes data;
  // One line per wave, "Wav00001.WAV @13 444 ...": what the legacy rule
  // writes, and what the thorough scan writes with its facts.
  const char* legacy;
  const char* thorough;
};

std::vector<Layout> Layouts();

// Pieces of the layouts, for tests of their own.
Bytes Fmt16(std::uint16_t channels = 2, std::uint32_t rate = 22050, std::uint16_t bits = 16);
Bytes Data(std::size_t count, std::uint8_t seed = 1);
Bytes Pcm(std::size_t count, std::uint8_t seed = 1);
Bytes Slice(const Bytes& bytes, std::int64_t offset, std::int64_t count);
extern const Bytes kBefore;  // holds no tag and no 0x52
extern const Bytes kAfter;

}  // namespace tavrolin::testing

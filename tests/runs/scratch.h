// Data files with waves in them, for the runs' tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {

// An 8-bit mono PCM wave of sampleCount samples: 44 + sampleCount bytes.
inline Bytes MonoWave(std::uint32_t sampleCount, std::uint8_t seed = 7) {
  return PcmWave(1, 8000, 8, sampleCount, seed);
}

// The waves, each after 13 bytes of filler, and 40 bytes of filler at the
// end, so that the last wave lies well before the end margin.
inline Bytes DataFile(const std::vector<Bytes>& waves) {
  DataBuilder data;
  for (const Bytes& wave : waves) data.Fill(13, 1).Add(wave);
  return data.Fill(40, 2).Build();
}

}  // namespace tavrolin::testing

// A scratch folder per test, and data files with waves in them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {

class ScratchFolder : public TempDir {
 public:
  // Writes bytes to name, making the folders on the way.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = *this / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    return Write(name, Text(text));
  }
  std::string MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
    return *this / name;
  }
};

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

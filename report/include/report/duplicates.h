// Which earlier wave of a listing holds the same bytes, where no file is
// written to compare: worked out from the data file, reading only the waves
// whose size an earlier one shares.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"

namespace tavrolin::report {

class ListedDuplicates {
 public:
  explicit ListedDuplicates(files::FileSystem& fs) : fs_(fs) {}

  // The output name of the first earlier wave of the wave's data file whose
  // output would hold the same bytes; empty for none.
  std::string EarlierWithSameBytes(const engine::WaveRecord& wave);

 private:
  files::FileSystem& fs_;
  struct Listed {
    std::string path;
    std::int64_t offset = 0;
    std::string sha256;  // worked out once a wave of the same size comes
  };
  std::string source_;
  std::map<std::int64_t, std::vector<Listed>> bySize_;
};

// The SHA-256, in hex, of count bytes of the file from offset, the part past
// its end taken as zeros (as a run writes them); empty when it cannot be read.
std::string DataSha256(files::FileSystem& fs, const std::string& path, std::int64_t offset,
                       std::int64_t count);

}  // namespace tavrolin::report

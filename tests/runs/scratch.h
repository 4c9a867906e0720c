// A scratch folder per test and the bytes the tests put in it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrolin::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-runs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes bytes to name (folders on the way are made).
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = *this / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  std::string MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
    return *this / name;
  }

 private:
  std::string path_;
};

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// n bytes that hold no 0x52, so that no wave hides in them.
inline Bytes Junk(std::size_t n, std::uint8_t seed = 1) {
  Bytes bytes(n);
  std::uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
    if (byte == 0x52) byte = 0x53;
  }
  return bytes;
}

inline void PutLittle32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A whole RIFF/WAVE file of 8-bit mono PCM at 8000 Hz with sampleCount
// samples (no 0x52 among them): "RIFF", size, "WAVE", "fmt ", "data".
inline Bytes Wave(std::size_t sampleCount, std::uint8_t seed = 7) {
  Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                 'd', 'a', 't', 'a', 0, 0, 0, 0};
  PutLittle32(bytes, 40, static_cast<std::uint32_t>(sampleCount));
  Append(bytes, Junk(sampleCount, seed));
  PutLittle32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  return bytes;
}

// Junk with the given waves inside, each after some junk; 40 bytes of junk at
// the end, so that the last wave lies well before the end margin.
inline Bytes DataFile(const std::vector<Bytes>& waves, std::size_t gap = 13) {
  Bytes data;
  std::uint8_t seed = 3;
  for (const Bytes& wave : waves) {
    Append(data, Junk(gap, seed++));
    Append(data, wave);
  }
  Append(data, Junk(40, seed));
  return data;
}

}  // namespace tavrolin::testing

// Synthetic data files with RIFF/WAVE files hidden in them, for the demo, the
// benchmarks and the tests. Everything is integer arithmetic on a seeded
// generator, so the same options give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace tavrolin::samples {

// Raise whenever the bytes written for the same options change, so that
// cached benchmark files are made again.
inline constexpr int kGeneratorVersion = 1;

enum class SampleKind {
  Demo,    // a few waves of every format among junk, with the scan's traps
  Random,  // pseudo-random bytes with the waves
  Zeros,   // zero bytes with the waves
  Dense,   // a quarter of the bytes 0x52, false headers and near-miss tags
};

struct SampleOptions {
  SampleKind kind = SampleKind::Demo;
  std::uint64_t size = 0;        // total bytes; 0 takes the kind's default
  int waveCount = 200;           // embedded waves (not for Demo)
  std::uint64_t minWave = 1024;  // smallest wave, header included
  std::uint64_t maxWave = 0;     // largest wave, header included; 0 takes the kind's default
  std::uint64_t seed = 1;
};

// The default size of each kind: the demo's own, 1 GiB, 1 GiB, 256 MiB.
std::uint64_t DefaultSize(SampleKind kind);
// The default largest wave: 4 MiB, 1 MiB in the dense file, whose waves must
// leave room for its false headers.
std::uint64_t DefaultMaxWave(SampleKind kind);

enum class EntryRole {
  Found,   // a wave the scan extracts
  Missed,  // a whole wave the scan's rules pass over
  Trap,    // a false or near-miss header that yields nothing
};

struct ManifestEntry {
  EntryRole role = EntryRole::Found;
  std::uint64_t offset = 0;  // 0-based offset of the 'R'
  std::uint64_t size = 0;    // RiffSize + 8: what an extraction writes
  std::uint64_t stored = 0;  // how much of that lies in the data file
  std::string description;
};

struct Manifest {
  SampleKind kind = SampleKind::Demo;
  std::uint64_t size = 0;
  std::uint64_t seed = 0;
  std::uint64_t nearMisses = 0;    // false headers with "RIFF" but another tag
  std::uint64_t falseHeaders = 0;  // "RIF" followed by something else
  std::vector<ManifestEntry> entries;

  std::vector<ManifestEntry> Found() const;
};

class ByteSink {
 public:
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~ByteSink() = default;
};

class VectorSink final : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> bytes;
};

// Streams the sample into sink; throws std::invalid_argument when the waves
// take more than half the size.
Manifest WriteSample(const SampleOptions& options, ByteSink& sink);

void WriteManifest(const Manifest& manifest, std::ostream& out);
// Throws std::runtime_error on a line it cannot read.
Manifest ReadManifest(std::istream& in);

std::string KindName(SampleKind kind);
// Throws std::invalid_argument for an unknown name.
SampleKind ParseKind(const std::string& name);

// The output name of the nth wave of a search run: Wav00001.WAV...
std::string WaveFileName(const std::string& prefix, int number);

// Writes what a search run should write for each found wave into outDir, named
// prefix + number + ".WAV": the stored bytes, zero-padded to the full size.
void ExtractExpected(const Manifest& manifest, const std::string& dataPath,
                     const std::string& outDir, const std::string& prefix);

// Compares outDir with what a search run should have written; returns one line
// per difference, empty when outDir holds exactly the manifest's found waves.
std::vector<std::string> CheckExtraction(const Manifest& manifest, const std::string& dataPath,
                                         const std::string& outDir, const std::string& prefix);

}  // namespace tavrolin::samples

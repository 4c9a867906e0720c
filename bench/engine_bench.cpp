// The engine on in-memory data: the random, zeros and dense files of
// bench/compare at a smaller size (TAVROLIN_BENCH_MIB, default 64), beside
// memchr and memcpy over the same bytes as the floor to read the figures by.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/testing/memory_file_system.h"
#include "quiet_host.h"
#include "samples/sample_files.h"

namespace {

using tavrolin::engine::ExtractWaves;
using tavrolin::engine::OutputMode;
using tavrolin::engine::ScanOptions;
using tavrolin::files::testing::MemoryFileSystem;
using tavrolin::samples::SampleKind;

constexpr const char* kDataPath = "/mem/data.bin";
constexpr const char* kOutDir = "/mem/out";

using tavrolin::bench::QuietHost;

// The sample size in bytes, from a count of MiB: "8" gives 8388608. Unset, zero or text that does
// not start with a number all give 64 MiB, as strtoull returns 0 for such text.
std::uint64_t SampleBytes() {
  const char* mib = std::getenv("TAVROLIN_BENCH_MIB");
  const std::uint64_t value = mib != nullptr ? std::strtoull(mib, nullptr, 10) : 64;
  return (value == 0 ? 64 : value) << 20;
}

// One file of each kind, made once: 200 waves when they fit, a wave at most
// 1/400 of the file, so the waves take about a quarter of it.
const MemoryFileSystem::Bytes& Sample(SampleKind kind) {
  // Indexed by the kind's numeric value, which must stay below 4. The library may call a benchmark
  // function several times while it settles the iteration count, so the samples outlive each call.
  static MemoryFileSystem::Bytes samples[4];
  MemoryFileSystem::Bytes& bytes = samples[static_cast<int>(kind)];
  if (bytes.empty()) {
    tavrolin::samples::SampleOptions options;
    options.kind = kind;
    options.size = SampleBytes();
    // At 64 MiB this is 67108864 / 400 = 167772 bytes, and half the file holds 200 such waves, so
    // waveCount is 200.
    options.maxWave = std::clamp<std::uint64_t>(options.size / 400, 2048, 4 << 20);
    options.waveCount =
        static_cast<int>(std::min<std::uint64_t>(200, options.size / 2 / options.maxWave));
    tavrolin::samples::VectorSink sink;
    tavrolin::samples::WriteSample(options, sink);
    bytes = std::move(sink.bytes);
  }
  return bytes;
}

// Times whole ExtractWaves runs over one sample, either only listing the waves or writing them
// too. The file system is filled before the loop, so building the sample and adding it are not
// timed.
void Scan(benchmark::State& state, SampleKind kind, OutputMode output) {
  MemoryFileSystem fs;
  fs.AddFile(kDataPath, Sample(kind));
  fs.AddFolder(kOutDir);
  ScanOptions options;
  options.output = output;
  for (auto _ : state) {
    // A new host for each run, so that no error or abort request carries over from the one before.
    QuietHost host;
    ExtractWaves(fs, kDataPath, kOutDir, "Wav", host, options);
    if (!host.Error().empty()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(host.Error().c_str());
      break;
    }
  }
  // The total over all iterations, from which the library works out bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Sample(kind).size()));
}

// Every 0x52 visited once: no scan that looks at them all can beat it.
void Memchr(benchmark::State& state, SampleKind kind) {
  const MemoryFileSystem::Bytes& bytes = Sample(kind);
  for (auto _ : state) {
    std::size_t count = 0;
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* end = bytes.data() + bytes.size();
    // A match on the last byte leaves at equal to end; the next search then has length 0, returns
    // null and ends the loop.
    while ((at = static_cast<const std::uint8_t*>(
                std::memchr(at, 0x52, static_cast<std::size_t>(end - at))))) {
      ++count;
      ++at;
    }
    // Without a use of count the compiler could drop the whole search.
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// What reading the file into a buffer costs.
void Memcpy(benchmark::State& state, SampleKind kind) {
  const MemoryFileSystem::Bytes& bytes = Sample(kind);
  // One 1 MiB buffer is reused throughout, so the figure holds no allocation and no destination as
  // large as the file.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += buffer.size()) {
      std::memcpy(buffer.data(), bytes.data() + at, std::min(buffer.size(), bytes.size() - at));
      // Makes the compiler treat the buffer as read, so that copies overwritten by the next step
      // are not removed.
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Names each benchmark as task/kind, so a filter can pick out one task or one kind. Samples are
// made when a benchmark first runs, not here, so kinds filtered out cost nothing.
void Register() {
  for (const SampleKind kind : {SampleKind::Random, SampleKind::Zeros, SampleKind::Dense}) {
    const std::string name = tavrolin::samples::KindName(kind);
    benchmark::RegisterBenchmark((std::string("List/") + name).c_str(), Scan, kind,
                                 OutputMode::ListOnly)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Extract/") + name).c_str(), Scan, kind,
                                 OutputMode::Write)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Memchr/") + name).c_str(), Memchr, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Memcpy/") + name).c_str(), Memcpy, kind)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  // Takes the library's own flags out of argc and argv; whatever is left is reported as
  // unrecognized and ends the program with 1 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

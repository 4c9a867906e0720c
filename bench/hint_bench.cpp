// What the hint after a plain run costs: a legacy list as the command line
// makes it (with details), with and without the count of what --thorough
// would find besides, on the random, zeros and dense files at
// TAVROLIN_BENCH_MIB (default 256) MiB, in memory, mapped and read in
// chunks (as a data file that cannot be mapped, or a drive). The best of
// BENCH_RUNS (default 5) runs of each counts, the three taken in turns; the
// ratio is the figure to read, and the processor time's beside it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/extract_waves.h"
#include "files/testing/memory_file_system.h"
#include "files/unreadable.h"
#include "quiet_host.h"
#include "samples/sample_files.h"

namespace {

using tavrolin::engine::ScanOptions;
using tavrolin::files::testing::MemoryFileSystem;
using tavrolin::samples::SampleKind;

constexpr const char* kDataPath = "/mem/data.bin";
constexpr const char* kOutDir = "/mem/out";
constexpr double kTarget = 1.10;

using tavrolin::bench::QuietHost;

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  const std::uint64_t value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
  return value == 0 ? fallback : value;
}

// Seconds of one run: on the clock, and of the processor over all threads
// (which a machine busy with other work disturbs less).
struct Took {
  double wall = 1e30;
  double cpu = 1e30;
};

Took Once(MemoryFileSystem& fs, const ScanOptions& options) {
  QuietHost host;
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  tavrolin::engine::ExtractWaves(fs, kDataPath, kOutDir, "Wav", host, options);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

// The best run of each, taken in turns: a run goes faster or slower with
// what ran just before it in the process, so no variant may always go first.
template <std::size_t N>
std::array<Took, N> BestInTurns(MemoryFileSystem& fs, const std::array<ScanOptions, N>& variants,
                                std::uint64_t runs) {
  std::array<Took, N> best{};
  for (std::uint64_t run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t which = (i + run) % N;
      const Took took = Once(fs, variants[which]);
      best[which].wall = std::min(best[which].wall, took.wall);
      best[which].cpu = std::min(best[which].cpu, took.cpu);
    }
  }
  return best;
}

}  // namespace

int main() {
  const std::uint64_t bytes = Setting("TAVROLIN_BENCH_MIB", 256) << 20;
  const std::uint64_t runs = Setting("BENCH_RUNS", 5);
  std::printf("legacy list with and without the --thorough hint's count, %llu MiB in memory\n",
              static_cast<unsigned long long>(bytes >> 20));
  std::printf("%-14s %12s %14s %8s %16s %10s\n", "file", "list ms", "with hint ms", "ratio",
              "thorough list ms", "cpu ratio");
  bool met = true;
  for (const SampleKind kind : {SampleKind::Random, SampleKind::Zeros, SampleKind::Dense}) {
    tavrolin::samples::SampleOptions sample;
    sample.kind = kind;
    sample.size = bytes;
    sample.maxWave = std::clamp<std::uint64_t>(bytes / 400, 2048, 4 << 20);
    sample.waveCount = static_cast<int>(std::min<std::uint64_t>(200, bytes / 2 / sample.maxWave));
    tavrolin::samples::VectorSink made;
    tavrolin::samples::WriteSample(sample, made);
    MemoryFileSystem fs;
    fs.AddFile(kDataPath, made.bytes);
    fs.AddFolder(kOutDir);

    ScanOptions plain;
    plain.output = tavrolin::engine::OutputMode::ListOnly;
    plain.details = true;
    tavrolin::engine::ThoroughTally tally;
    ScanOptions hinted = plain;
    hinted.tally = &tally;
    ScanOptions thorough = plain;
    thorough.rule = tavrolin::engine::ScanRule::Thorough;

    // As the command line maps a data file on disk; as it reads one it
    // cannot map (a plain list reads no wave bodies, the count needs them);
    // and as --skip-unreadable reads a clean one (both read the bodies).
    tavrolin::files::UnreadableLog unreadable;
    for (const int way : {0, 1, 2}) {
      fs.SetMappable(way == 0);
      std::array<ScanOptions, 3> variants = {plain, hinted, thorough};
      if (way == 2) {
        for (ScanOptions& variant : variants) variant.unreadable = &unreadable;
      }
      const auto [without, with, all] = BestInTurns<3>(fs, variants, runs);
      const double ratio = with.wall / without.wall;
      if (way != 1) met = met && ratio <= kTarget;
      const std::string label = tavrolin::samples::KindName(kind) + (way == 0   ? ""
                                                                     : way == 1 ? ", read"
                                                                                : ", skipping");
      std::printf("%-14s %12.1f %14.1f %8.3f %16.1f %10.3f\n", label.c_str(), without.wall * 1e3,
                  with.wall * 1e3, ratio, all.wall * 1e3, with.cpu / without.cpu);
    }
  }
  std::printf("target: with hint / list <= %.2f (mapped, skipping): %s\n", kTarget,
              met ? "met" : "MISSED");
  return 0;
}

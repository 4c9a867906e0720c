// What the hint after a plain run costs: a legacy list as the command line
// makes it (with details), with and without the count of what --thorough
// would find besides, on the random, zeros and dense files at
// TAVROLIN_BENCH_MIB (default 256) MiB, in memory, mapped, read in chunks (as
// a data file that cannot be mapped, or a drive) and read with
// --skip-unreadable. BENCH_RUNS (default 5) rounds of the three, taken in
// turns; the ratio is the median of each round's with / without, the
// processor time's beside it. BENCH_ROWS picks rows by label (random,
// dense/read, zeros/skipping, ...).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

// The command line's list hears of every wave: with a sink the scan gives
// each wave its details (its chunks, the first wave hidden in it), as there.
class NoSink final : public tavrolin::engine::WaveSink {
 public:
  void WaveDone(const tavrolin::engine::WaveRecord& /*wave*/) override {}
};

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  const std::uint64_t value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
  return value == 0 ? fallback : value;
}

// Seconds of one run: on the clock, and of the processor over all threads
// (which a machine busy with other work disturbs less).
struct Took {
  double wall = 0;
  double cpu = 0;
};

Took Once(MemoryFileSystem& fs, const ScanOptions& options) {
  QuietHost host;
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  tavrolin::engine::ExtractWaves(fs, kDataPath, kOutDir, "Wav", host, options);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One row's figures: the median of each variant's runs, and the median of
// the ratios of the runs made in the same round, which a machine whose load
// comes and goes disturbs least.
struct Row {
  double list = 0;
  double hinted = 0;
  double thorough = 0;
  double ratio = 0;
  double cpuRatio = 0;
};

// The three taken in turns, after a round not counted: a run goes faster or
// slower with what ran just before it in the process, so none may always go
// first.
Row Rounds(MemoryFileSystem& fs, const std::array<ScanOptions, 3>& variants, std::uint64_t runs) {
  std::array<std::vector<double>, 3> walls;
  std::vector<double> ratios;
  std::vector<double> cpuRatios;
  for (std::uint64_t run = 0; run <= runs; ++run) {
    std::array<Took, 3> took{};
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const std::size_t which = (i + run) % variants.size();
      took[which] = Once(fs, variants[which]);
    }
    if (run == 0) continue;
    for (std::size_t i = 0; i < variants.size(); ++i) walls[i].push_back(took[i].wall);
    ratios.push_back(took[1].wall / took[0].wall);
    cpuRatios.push_back(took[1].cpu / std::max(took[0].cpu, 1e-9));
  }
  return {Median(walls[0]), Median(walls[1]), Median(walls[2]), Median(ratios), Median(cpuRatios)};
}

// Whether the row is one BENCH_ROWS names (labels, comma-separated); every
// row without it.
bool Chosen(const std::string& label) {
  const char* rows = std::getenv("BENCH_ROWS");
  if (rows == nullptr || *rows == 0) return true;
  std::string list = rows;
  for (std::size_t from = 0; from <= list.size();) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    const std::string part = list.substr(from, comma - from);
    if (!part.empty() && label == part) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

int main() {
  const std::uint64_t bytes = Setting("TAVROLIN_BENCH_MIB", 256) << 20;
  const std::uint64_t runs = Setting("BENCH_RUNS", 5);
  // BENCH_LOOP=list or hint: only that variant, BENCH_RUNS times per row,
  // for a profiler to look at.
  const char* loopText = std::getenv("BENCH_LOOP");
  const std::string loop = loopText != nullptr ? loopText : "";
  std::printf(
      "legacy list with and without the --thorough hint's count, %llu MiB in memory,\n"
      "medians of %llu rounds\n",
      static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(runs));
  std::printf("%-18s %10s %14s %8s %16s %10s\n", "file", "list ms", "with hint ms", "ratio",
              "thorough list ms", "cpu ratio");
  bool met = true;
  for (const SampleKind kind : {SampleKind::Random, SampleKind::Zeros, SampleKind::Dense}) {
    const std::string name = tavrolin::samples::KindName(kind);
    std::vector<int> ways;
    for (const int way : {0, 1, 2}) {
      const std::string label = name + (way == 0 ? "" : way == 1 ? "/read" : "/skipping");
      if (Chosen(label)) ways.push_back(way);
    }
    if (ways.empty()) continue;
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

    NoSink sink;
    ScanOptions plain;
    plain.sink = &sink;
    plain.output = tavrolin::engine::OutputMode::ListOnly;
    plain.details = true;
    tavrolin::engine::ThoroughTally tally;
    ScanOptions hinted = plain;
    hinted.tally = &tally;
    ScanOptions thorough = plain;
    thorough.rule = tavrolin::engine::ScanRule::Thorough;

    // As the command line maps a data file on disk; as it reads one it
    // cannot map (the look inside each wave reads most of its body, the
    // count all of it); and as --skip-unreadable reads a clean one (both
    // read the bodies).
    tavrolin::files::UnreadableLog unreadable;
    for (const int way : ways) {
      fs.SetMappable(way == 0);
      std::array<ScanOptions, 3> variants = {plain, hinted, thorough};
      if (way == 2) {
        for (ScanOptions& variant : variants) variant.unreadable = &unreadable;
      }
      const std::string label = name + (way == 0 ? "" : way == 1 ? "/read" : "/skipping");
      if (!loop.empty()) {
        const ScanOptions& only = loop == "hint" ? variants[1] : variants[0];
        std::vector<double> walls;
        for (std::uint64_t run = 0; run < runs; ++run) walls.push_back(Once(fs, only).wall);
        std::printf("%-18s ran %s %llu times, median %.1f ms\n", label.c_str(), loop.c_str(),
                    static_cast<unsigned long long>(runs), Median(walls) * 1e3);
        continue;
      }
      const Row row = Rounds(fs, variants, runs);
      met = met && row.ratio <= kTarget;
      std::printf("%-18s %10.1f %14.1f %8.3f %16.1f %10.3f\n", label.c_str(), row.list * 1e3,
                  row.hinted * 1e3, row.ratio, row.thorough * 1e3, row.cpuRatio);
    }
  }
  if (loop.empty()) {
    std::printf("target: with hint / list <= %.2f on every row: %s\n", kTarget,
                met ? "met" : "MISSED");
  }
  return 0;
}

// Where threads start to pay for one data file: list and search of random
// files of growing size on the native file system (in BENCH_DATA, default
// the system's temporary folder), each with threads allowed at every size
// (at --threads 1 and at the default) against none at all. The best of
// BENCH_RUNS (default 7) runs counts; the ratios are the figures to read.
// BENCH_SIZES_KIB lists the sizes (default 256 to 32768, doubling).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "quiet_host.h"
#include "samples/sample_files.h"

namespace {

using tavrolin::engine::OutputMode;
using tavrolin::engine::ScanOptions;
namespace fs = std::filesystem;

using tavrolin::bench::QuietHost;

std::vector<std::uint64_t> SizesKib() {
  const char* text = std::getenv("BENCH_SIZES_KIB");
  std::vector<std::uint64_t> sizes;
  if (text == nullptr) {
    for (std::uint64_t kib = 256; kib <= 32768; kib *= 2) sizes.push_back(kib);
    return sizes;
  }
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoull(item));
  return sizes;
}

void MakeSample(const std::string& path, std::uint64_t bytes) {
  tavrolin::samples::SampleOptions options;
  options.kind = tavrolin::samples::SampleKind::Random;
  options.size = bytes;
  options.maxWave = std::clamp<std::uint64_t>(bytes / 40, 2048, 4 << 20);
  options.waveCount = static_cast<int>(std::min<std::uint64_t>(200, bytes / 2 / options.maxWave));
  tavrolin::samples::VectorSink sink;
  tavrolin::samples::WriteSample(options, sink);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()),
             static_cast<std::streamsize>(sink.bytes.size()));
}

// Seconds of the best of runs scans of path, a fresh output folder each.
double Best(const std::string& path, const fs::path& out, OutputMode output, int threads,
            std::int64_t threadsFrom, int runs) {
  double best = std::numeric_limits<double>::max();
  tavrolin::files::FileSystem& native = tavrolin::files::NativeFileSystem();
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(out);
    fs::create_directories(out);
    ScanOptions options;
    options.output = output;
    options.threads = threads;
    options.threadsFromBytes = threadsFrom;
    QuietHost host;
    const auto start = std::chrono::steady_clock::now();
    tavrolin::engine::ExtractWaves(native, path, out.string(), "Wav", host, options);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!host.Error().empty()) {
      std::fprintf(stderr, "threshold-bench: %s\n", host.Error().c_str());
      std::exit(1);
    }
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  const char* runsText = std::getenv("BENCH_RUNS");
  const int runs = std::max(1, runsText != nullptr ? std::atoi(runsText) : 7);
  const char* dataText = std::getenv("BENCH_DATA");
  const fs::path folder =
      fs::path(dataText != nullptr ? dataText : fs::temp_directory_path().string()) /
      "threshold-bench";
  fs::create_directories(folder);
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::printf("one data file, threads allowed at every size against none (best of %d)\n", runs);
  std::printf("  %9s %10s %8s %8s %10s %8s %8s\n", "KiB", "list none", "-t 1", "default",
              "search none", "-t 1", "default");
  for (const std::uint64_t kib : SizesKib()) {
    const std::string path = (folder / ("random-" + std::to_string(kib) + ".bin")).string();
    MakeSample(path, kib << 10);
    const fs::path out = folder / "out";
    Best(path, out, OutputMode::ListOnly, 0, kNever, 1);  // into the page cache
    const double list = Best(path, out, OutputMode::ListOnly, 0, kNever, runs);
    const double list1 = Best(path, out, OutputMode::ListOnly, 1, 0, runs);
    const double listN = Best(path, out, OutputMode::ListOnly, 0, 0, runs);
    const double search = Best(path, out, OutputMode::Write, 0, kNever, runs);
    const double search1 = Best(path, out, OutputMode::Write, 1, 0, runs);
    const double searchN = Best(path, out, OutputMode::Write, 0, 0, runs);
    std::printf("  %9llu %9.2fms %7.2fx %7.2fx %9.2fms %7.2fx %7.2fx\n",
                static_cast<unsigned long long>(kib), list * 1e3, list1 / list, listN / list,
                search * 1e3, search1 / search, searchN / search);
    fs::remove(path);
  }
  fs::remove_all(folder);
  return 0;
}

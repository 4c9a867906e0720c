// A batch run's cost against the number of entries in its settings file:
// whole runs of 3276 and 32767 entries (each naming a small data file without
// waves) in memory, and the settings reading alone, printed as the ratio of
// the larger to the smaller. Linear time gives about 10; the target is 12.
//
// Environment: BENCH_RUNS (default 5) timed runs, the best counts;
// BENCH_ENTRIES=SMALL,LARGE (default 3276,32767); BENCH_STRICT=1 exits 1 on a
// missed target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "files/testing/memory_file_system.h"
#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "runs/drives.h"
#include "runs/form3.h"
#include "runs/settings.h"

namespace {

using tavrolin::files::testing::MemoryFileSystem;

// Linear time gives 32767 / 3276, about 10.0, at the default sizes, so this leaves roughly a fifth
// on top for noise and fixed costs. It does not move with BENCH_ENTRIES.
constexpr double kTarget = 12.0;
constexpr const char* kSettings = "/mem/disc.ini";

// Zero-filled to five digits, so every name up to 99999 has the same length and the cost per entry
// stays even: 7 gives \DATA\F00007.BIN.
std::string EntryName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "\\DATA\\F%05d.BIN", number);
  return name;
}

// A disc of entries data files and the settings file that lists them all.
void MakeDisc(MemoryFileSystem& fs, int entries) {
  fs.AddFolder("/mem/disc");
  fs.AddFolder("/mem/disc/DATA");
  fs.AddFolder("/mem/out");
  std::string ini =
      "[Tavrolin]\r\nName=Bench\r\nBase=B\r\nFiles=" + std::to_string(entries) + "\r\n";
  for (int i = 1; i <= entries; ++i) {
    const std::string entry = EntryName(i);
    ini += "File" + std::to_string(i) + "=" + entry + "\r\n";
    std::string path = "/mem/disc" + entry;
    // The settings file keeps the backslashes, while the memory file system is given slashes:
    // entry 7 is stored at /mem/disc/DATA/F00007.BIN.
    std::replace(path.begin(), path.end(), '\\', '/');
    // No byte is 0x52, the 'R' a wave starts with, so a scan finds nothing to write.
    fs.AddFile(path, MemoryFileSystem::Bytes(64, 0x2E));
  }
  fs.AddFile(kSettings, MemoryFileSystem::Bytes(ini.begin(), ini.end()));
}

// The minimum is taken because interruptions only ever add time. With runs below 1 the result
// would stay 1e300; main passes at least 1.
double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

struct Timing {
  double run = 0;
  double reading = 0;
};

Timing Measure(int entries, int runs) {
  MemoryFileSystem fs;
  MakeDisc(fs, entries);
  tavrolin::runs::FolderDrive drive(fs, "/mem/disc");
  Timing timing;
  // Backend, application and form are made and destroyed inside the timed work, so each run starts
  // afresh and their cost counts. The disc and the drive are shared by all runs.
  timing.run = BestSeconds(runs, [&] {
    tavrolin::headless::HeadlessBackend backend;
    backend.SetEventsLines(tavrolin::headless::EventsLines::Drop);
    tavrolin::forms::Application app(backend);
    tavrolin::runs::Form3 form(app, fs, drive);
    form.Main(kSettings, "Q:", "/mem/out");
    // A run that stopped at a message would give a meaningless time, so it ends the whole
    // benchmark with status 2.
    if (!backend.MessageBoxes().empty()) {
      std::fprintf(stderr, "settings_bench: the run showed %s\n",
                   backend.MessageBoxes().front().text.c_str());
      std::exit(2);
    }
  });
  // The settings object is built anew each time, so its construction is timed together with one
  // Read per entry.
  timing.reading = BestSeconds(runs, [&] {
    const tavrolin::runs::BatchSettings settings(fs, kSettings);
    std::size_t length = 0;
    for (int i = 1; i <= entries; ++i)
      length += settings.Read("File" + std::to_string(i), "").size();
    // Summing the lengths puts the results to use, and a sum of 0 means that every Read came back
    // empty.
    if (length == 0) std::exit(2);
  });
  return timing;
}

// An empty variable counts as unset. Text that is no number gives 0 from atoi, which main raises
// to 1 run.
int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

}  // namespace

int main() {
  const int runs = std::max(1, EnvironmentNumber("BENCH_RUNS", 5));
  int small = 3276;
  int large = 32767;
  if (const char* entries = std::getenv("BENCH_ENTRIES")) {
    // Unlike BENCH_RUNS, an empty value is refused here, since sscanf then fills neither number.
    if (std::sscanf(entries, "%d,%d", &small, &large) != 2 || small < 1 || large < small ||
        large > tavrolin::runs::kMaxFileEntry) {
      std::fprintf(stderr, "settings_bench: BENCH_ENTRIES=SMALL,LARGE, 1 <= SMALL <= LARGE <= %d\n",
                   tavrolin::runs::kMaxFileEntry);
      return 2;
    }
  }
  const Timing a = Measure(small, runs);
  const Timing b = Measure(large, runs);
  const double entriesRatio = static_cast<double>(large) / small;
  bool missed = false;
  std::printf("settings file: %d entries against %d (%.1fx the entries), best of %d\n", large,
              small, entriesRatio, runs);
  for (const auto& [label, x, y] :
       {std::tuple{"batch run", a.run, b.run}, std::tuple{"settings read", a.reading, b.reading}}) {
    // Large over small: 0.010s and 0.110s give 11.0, within the target; 0.125s would give 12.5 and
    // miss it.
    const double ratio = y / x;
    const bool ok = ratio <= kTarget;
    missed = missed || !ok;
    std::printf("  %-14s %9.4fs %9.4fs %7.2fx  <= %.0fx %s\n", label, x, y, ratio, kTarget,
                ok ? "ok" : "MISSED");
  }
  const char* strict = std::getenv("BENCH_STRICT");
  // A miss changes the exit status only when BENCH_STRICT is exactly "1"; otherwise it is just
  // printed.
  return missed && strict != nullptr && std::string(strict) == "1" ? 1 : 0;
}

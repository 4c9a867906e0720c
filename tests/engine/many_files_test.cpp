// A run of many data files with the run's threads kept from one file to the
// next: whatever the thread count, and with threads started per file, the
// run must show, write and end exactly alike, also when a file fails or the
// stop button is pressed partway.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "engine/scan_threads.h"
#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

constexpr int kFiles = 300;

struct RunOutcome {
  std::string transcript;
  std::map<std::string, Bytes> files;
  std::int16_t waveCount = 0;
  int openFiles = 0;
};

// Small files of a few waves, some in noise dense in 'R', some cut short.
std::vector<Bytes> MakeFiles() {
  std::mt19937 random(7);
  std::vector<Bytes> files;
  for (int i = 0; i < kFiles; ++i) {
    DataBuilder data;
    data.Fill(random() % 300, static_cast<std::uint8_t>(i % 3 == 0 ? 'R' : 0));
    for (unsigned wave = random() % 3; wave > 0; --wave) {
      data.Add(
          Wave(static_cast<std::int32_t>(100 + random() % 3000), static_cast<std::uint8_t>(i)));
      data.Fill(random() % 200);
    }
    Bytes bytes = data.Build();
    if (i % 7 == 0 && bytes.size() > 60) bytes.resize(bytes.size() - 30);  // a padded wave
    files.push_back(std::move(bytes));
  }
  return files;
}

// threads: as --threads; shared: one ScanThreads for the whole run, as
// search FILE... and batch keep them, or none (each file starts its own).
RunOutcome RunBatch(const std::vector<Bytes>& data, int threads, bool shared,
                    const files::testing::FaultPlan& faults, int stopAtEvents) {
  files::testing::MemoryFileSystem memory;
  memory.AddFolder("/mem/out");
  memory.SetMappable(true);
  memory.SetUnnamedFiles(true);
  for (std::size_t i = 0; i < data.size(); ++i) {
    memory.AddFile("/mem/d" + std::to_string(i), data[i]);
  }
  Transcript transcript;
  files::testing::FaultFileSystem fs(memory, faults,
                                     [&](std::string_view line) { transcript.Add(line); });
  RecordingHost host(transcript);
  host.PressStopAtEvents(stopAtEvents);
  engine::ScanThreads pool(engine::ThreadBudget(threads));
  engine::ScanOptions options;
  options.sink = &host;
  options.threads = threads;
  options.searchWindowBytes = 256;  // every file spans windows: threads are used
  options.scanThreads = shared ? &pool : nullptr;
  RunOutcome outcome;
  for (std::size_t i = 0; i < data.size(); ++i) {
    host.SetAbortRequested(false);
    if (!engine::ExtractWaves(fs, "/mem/d" + std::to_string(i), "/mem/out", "W", outcome.waveCount,
                              host, options)) {
      break;
    }
  }
  // Whether a file was written ahead (and given its name) or here depends on
  // the threads, by design; everything else may not.
  outcome.transcript = transcript.Text();
  for (std::size_t at = outcome.transcript.find("publish "); at != std::string::npos;
       at = outcome.transcript.find("publish ", at)) {
    outcome.transcript.replace(at, 8, "create ");
  }
  for (const std::string& path : memory.Files()) {
    if (path.starts_with("/mem/out/")) outcome.files[path] = memory.Contents(path);
  }
  outcome.openFiles = fs.OpenFiles();
  return outcome;
}

TEST(ManyFiles, EveryThreadCountRunsABatchAsFilesOneAtATime) {
  const std::vector<Bytes> data = MakeFiles();
  struct Row {
    const char* label;
    files::testing::FaultPlan faults;
    int stopAtEvents;
  };
  auto plan = [](auto set) {
    files::testing::FaultPlan faults;
    set(faults);
    return faults;
  };
  const Row rows[] = {
      {"clean", {}, 0},
      {"the 150th output name cannot be looked at", plan([](auto& f) { f.inspectFailure = 150; }),
       0},
      {"the disk fills", plan([](auto& f) { f.diskCapacity = 200000; }), 0},
      {"a stop in the 400th events step", {}, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Threads started per file, one at a time: what the others must equal.
    const RunOutcome expected = RunBatch(data, 1, false, row.faults, row.stopAtEvents);
    EXPECT_GT(expected.waveCount, 0);
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const RunOutcome outcome = RunBatch(data, threads, true, row.faults, row.stopAtEvents);
      EXPECT_EQ(outcome.transcript, expected.transcript);
      EXPECT_TRUE(outcome.files == expected.files);  // too large to print
      EXPECT_EQ(outcome.waveCount, expected.waveCount);
      EXPECT_EQ(outcome.openFiles, 0);
    }
  }
}

}  // namespace
}  // namespace tavrolin::testing

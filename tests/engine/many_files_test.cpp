// A run of many data files with the run's threads kept from one file to the
// next, and with the files after the current one scanned and written ahead:
// whatever the thread count, and against each file scanned alone with
// threads started per file, the run must show, write and end exactly alike,
// also when a file fails or the stop button is pressed partway.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/extract_waves.h"
#include "engine/files_ahead.h"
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
  int published = 0;  // files written ahead and given their names
};

// Small files of a few waves, some in noise dense in 'R', some cut short,
// every other one with a wave whose chunks the thorough rule accepts, every
// fifth with a big-endian one.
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
    // One whose chunks hold up, for the thorough rule too.
    if (i % 2 == 1) data.Add(PcmWave(1, 8000, 8, 200 + random() % 2000, 3)).Fill(random() % 100);
    // One the legacy rule passes by and the thorough rule finds.
    if (i % 5 == 2) {
      data.Add(RiffForm("RIFX", "WAVE",
                        {Chunk("fmt ", FmtBody(1, 1, 8000, 8, Order::Big), Order::Big),
                         Chunk("data", Audio(100 + random() % 500), Order::Big)},
                        -1, Order::Big));
    }
    Bytes bytes = data.Build();
    if (i % 7 == 0 && bytes.size() > 60) bytes.resize(bytes.size() - 30);  // a padded wave
    files.push_back(std::move(bytes));
  }
  return files;
}

// How the run's files are scanned.
enum class Mode {
  Alone,      // each file alone, threads started per file
  Shared,     // the run's threads kept from file to file, files spanning windows
  FilesAhead  // the same, small files scanned and written ahead of the scan
};

struct Trouble {
  files::testing::FaultPlan faults;
  int stopAtEvents = 0;
  int missingFile = -1;  // this data file is not there
  int slowFile = -1;     // this data file takes long to open ahead of the scan
  engine::ScanRule rule = engine::ScanRule::Legacy;
  // Every wave's details and the tally of what the thorough rule would find
  // besides, as the command line asks for them: the search then looks for
  // every tag of the family and weighs each candidate.
  bool tallied = false;
};

// Passes every call on; opening one path takes longer than the scan waits
// for a file being done ahead.
class SlowToOpen final : public files::ForwardingFileSystem {
 public:
  SlowToOpen(files::FileSystem& inner, std::string slow)
      : ForwardingFileSystem(inner), slow_(std::move(slow)) {}

  std::unique_ptr<files::RawFile> OpenRead(const std::string& path) override {
    if (path == slow_) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return ForwardingFileSystem::OpenRead(path);
  }

 private:
  std::string slow_;
};

// threads: as --threads.
RunOutcome RunBatch(const std::vector<Bytes>& data, int threads, Mode mode,
                    const Trouble& trouble) {
  files::testing::MemoryFileSystem memory;
  memory.AddFolder("/mem/out");
  memory.SetMappable(true);
  memory.SetUnnamedFiles(true);
  // What the files ahead are read from: the same files, used from other
  // threads, which the logging file system is not made for.
  files::testing::MemoryFileSystem readAheadMemory;
  SlowToOpen readAhead(readAheadMemory, trouble.slowFile < 0
                                            ? std::string()
                                            : "/mem/d" + std::to_string(trouble.slowFile));
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < data.size(); ++i) {
    sources.push_back("/mem/d" + std::to_string(i));
    if (static_cast<int>(i) == trouble.missingFile) continue;
    memory.AddFile(sources.back(), data[i]);
    readAheadMemory.AddFile(sources.back(), data[i]);
  }
  Transcript transcript;
  files::testing::FaultFileSystem fs(memory, trouble.faults,
                                     [&](std::string_view line) { transcript.Add(line); });
  RecordingHost host(transcript);
  host.PressStopAtEvents(trouble.stopAtEvents);
  RunOutcome outcome;
  {
    engine::ScanThreads pool(engine::ThreadBudget(threads));
    engine::ScanOptions options;
    options.sink = &host;
    options.threads = threads;
    options.rule = trouble.rule;
    engine::ThoroughTally tally;
    options.details = trouble.tallied;
    if (trouble.tallied) options.tally = &tally;
    // Files spanning windows use threads of their own; the default window
    // leaves them small, to be done ahead.
    if (mode != Mode::FilesAhead) options.searchWindowBytes = 256;
    options.scanThreads = mode == Mode::Alone ? nullptr : &pool;
    std::optional<engine::FilesAhead> ahead;
    if (mode == Mode::FilesAhead) {
      options.ahead = &ahead.emplace(readAhead, fs, "/mem/out", options, pool);
      ahead->Expect(sources);
    }
    try {
      for (const std::string& source : sources) {
        host.SetAbortRequested(false);
        if (!engine::ExtractWaves(fs, source, "/mem/out", "W", outcome.waveCount, host, options)) {
          break;
        }
      }
    } catch (const files::FileError& error) {
      transcript.Add(error.what());  // a data file whose length cannot be read ends the run
    }
    if (trouble.tallied) {
      std::string counts = "tally";
      for (const std::int64_t missed : tally.missed) counts += " " + std::to_string(missed);
      transcript.Add(counts + " uncounted " + std::to_string(tally.uncounted));
    }
  }
  // Whether a file was written ahead (and given its name) or here, and
  // whether a data file was opened here or ahead, depends on the threads,
  // by design; everything else may not.
  outcome.transcript = std::regex_replace(transcript.Text(), std::regex("publish "), "create ");
  outcome.transcript =
      std::regex_replace(outcome.transcript, std::regex("(open|close|release) d[0-9]+\n"), "");
  for (const std::string& path : memory.Files()) {
    if (path.starts_with("/mem/out/")) outcome.files[path] = memory.Contents(path);
  }
  outcome.openFiles = fs.OpenFiles();
  outcome.published = fs.Publishes();
  return outcome;
}

TEST(ManyFiles, EveryThreadCountRunsABatchAsFilesOneAtATime) {
  const std::vector<Bytes> data = MakeFiles();
  struct Row {
    const char* label;
    Trouble trouble;
  };
  auto plan = [](auto set) {
    Trouble trouble;
    set(trouble);
    return trouble;
  };
  const Row rows[] = {
      {"clean", {}},
      {"the thorough rule", plan([](auto& t) { t.rule = engine::ScanRule::Thorough; })},
      {"details and the tally", plan([](auto& t) { t.tallied = true; })},
      {"details and the tally, a stop in the 3000th events step", plan([](auto& t) {
         t.tallied = true;
         t.stopAtEvents = 3000;
       })},
      {"the thorough rule, the disk filling", plan([](auto& t) {
         t.rule = engine::ScanRule::Thorough;
         t.faults.diskCapacity = 200000;
       })},
      {"the 150th output name cannot be looked at",
       plan([](auto& t) { t.faults.inspectFailure = 150; })},
      {"the disk fills", plan([](auto& t) { t.faults.diskCapacity = 200000; })},
      {"a stop in the 400th events step", plan([](auto& t) { t.stopAtEvents = 400; })},
      {"a stop in the 3000th events step", plan([](auto& t) { t.stopAtEvents = 3000; })},
      {"the 120th data file is not there", plan([](auto& t) { t.missingFile = 120; })},
      {"the 60th data file is slow to read ahead", plan([](auto& t) { t.slowFile = 60; })},
      {"the 40th unnamed file cannot be made", plan([](auto& t) { t.faults.unnamedFailure = 40; })},
      {"the 30th name cannot be given", plan([](auto& t) { t.faults.publishFailure = 30; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each file alone, threads started per file: what the others must equal.
    const RunOutcome expected = RunBatch(data, 1, Mode::Alone, row.trouble);
    EXPECT_GT(expected.waveCount, 0);
    for (const Mode mode : {Mode::Shared, Mode::FilesAhead}) {
      for (int threads : {1, 2, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads) +
                     (mode == Mode::FilesAhead ? ", files ahead" : ""));
        const RunOutcome outcome = RunBatch(data, threads, mode, row.trouble);
        EXPECT_EQ(outcome.transcript, expected.transcript);
        EXPECT_TRUE(outcome.files == expected.files);  // too large to print
        EXPECT_EQ(outcome.waveCount, expected.waveCount);
        EXPECT_EQ(outcome.openFiles, 0);
        if (mode == Mode::FilesAhead && row.trouble.faults.unnamedFailure == 0) {
          EXPECT_GT(outcome.published, 0);  // the files ahead were used
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavrolin::testing

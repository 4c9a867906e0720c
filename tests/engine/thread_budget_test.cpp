// The thread budget: how a --threads N is spent, and that a run's threads
// are started once and kept across its files.
#include "thread_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/extract_waves.h"
#include "engine/scan_threads.h"
#include "files/testing/memory_file_system.h"
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::engine {
namespace {

constexpr std::size_t kWindow = std::size_t{4} << 20;
constexpr std::int64_t kBig = std::int64_t{64} << 20;

TEST(ThreadBudget, SpendsAtMostTheBudgetAllTold) {
  struct Row {
    ThreadNeeds needs;
    ThreadPlan plan;  // search workers, planner, writers
  };
  const Row rows[] = {
      // Listing: every thread searches.
      {{1, kBig, kWindow, true, false}, {1, 0, 0}},
      {{8, kBig, kWindow, true, false}, {8, 0, 0}},
      // Writing ahead: a planner and writers first, the rest searches.
      {{1, kBig, kWindow, true, true}, {1, 0, 0}},
      {{2, kBig, kWindow, true, true}, {0, 1, 1}},
      {{3, kBig, kWindow, true, true}, {1, 1, 1}},
      {{4, kBig, kWindow, true, true}, {2, 1, 1}},
      {{6, kBig, kWindow, true, true}, {3, 1, 2}},
      {{8, kBig, kWindow, true, true}, {4, 1, 3}},
      {{64, kBig, kWindow, true, true}, {59, 1, 4}},
      // None where they cannot pay: less than two search windows of data to
      // write ahead, less than three to search alone (also where one thread
      // cannot write ahead), or a file read in chunks, which is searched as
      // it is read.
      {{8, 2 * kWindow - 1, kWindow, true, true}, {0, 0, 0}},
      {{8, 2 * kWindow, kWindow, true, true}, {4, 1, 3}},
      {{8, 3 * kWindow - 1, kWindow, true, false}, {0, 0, 0}},
      {{8, 3 * kWindow, kWindow, true, false}, {8, 0, 0}},
      {{1, 3 * kWindow - 1, kWindow, true, true}, {0, 0, 0}},
      {{8, std::int64_t{2} * 64, 64, true, true}, {4, 1, 3}},
      {{8, kBig, kWindow, false, true}, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("budget " + std::to_string(row.needs.budget) + ", " +
                 std::to_string(row.needs.dataBytes) + " bytes, windows of " +
                 std::to_string(row.needs.windowBytes) + (row.needs.mapped ? ", mapped" : "") +
                 (row.needs.writeAheadPossible ? ", writing ahead" : ""));
    const ThreadPlan plan = PlanThreads(row.needs);
    EXPECT_EQ(plan.searchWorkers, row.plan.searchWorkers);
    EXPECT_EQ(plan.planner, row.plan.planner);
    EXPECT_EQ(plan.writers, row.plan.writers);
    EXPECT_LE(plan.Total(), row.needs.budget);
  }
  // The default budget is the machine's, as every caller takes it.
  EXPECT_LE(PlanThreads({0, kBig, kWindow, true, true}).Total(), ThreadBudget(0));
  EXPECT_EQ(ThreadBudget(3), 3);
}

// A run's threads serve each file in turn: started as first needed, never
// more than the budget, and no more for the next file.
TEST(ThreadBudget, ARunStartsItsThreadsOnce) {
  files::testing::MemoryFileSystem fs;
  fs.AddFolder("/mem/out");
  fs.SetMappable(true);
  fs.SetUnnamedFiles(true);
  const testing::Bytes data =
      testing::DataBuilder().Add(testing::Wave(3000)).Fill(4096).Add(testing::Wave(5000)).Build();
  for (int file = 0; file < 3; ++file) fs.AddFile("/mem/d" + std::to_string(file), data);
  // Room for more than the budget, so that threads started per file would show.
  ScanThreads threads(16);
  testing::Transcript transcript;
  testing::RecordingHost host(transcript);
  ScanOptions options;
  options.threads = 4;
  options.scanThreads = &threads;
  options.searchWindowBytes = 1024;
  std::int16_t count = 0;
  ExtractWaves(fs, "/mem/d0", "/mem/out", "W", count, host, options);
  const int afterFirst = threads.Started();
  EXPECT_GT(afterFirst, 0);
  EXPECT_LE(afterFirst, 4);
  for (int file = 1; file < 3; ++file) {
    host.SetAbortRequested(false);  // as a batch does before each pass
    ExtractWaves(fs, "/mem/d" + std::to_string(file), "/mem/out", "W", count, host, options);
  }
  // The same threads serve the later files: all three together start no
  // more than the budget. (How many the first one needed depends on which
  // of its tasks had ended when the next began, so the later ones may take
  // one more of the budget.)
  EXPECT_LE(threads.Started(), 4);
  EXPECT_EQ(count, 6);
  // A small file takes none at all.
  ScanThreads unused(4);
  options.scanThreads = &unused;
  options.searchWindowBytes = ScanOptions::kDefaultSearchWindowBytes;
  ExtractWaves(fs, "/mem/d0", "/mem/out", "X", count, host, options);
  EXPECT_EQ(unused.Started(), 0);
}

// Each task has a thread of its own, so tasks that wait for each other
// cannot wait for ever; beyond the limit a task is refused, not queued.
TEST(ScanThreads, GivesEachTaskAThreadOrRefusesIt) {
  ScanThreads threads(2);
  std::atomic<int> arrived = 0;
  std::atomic<bool> release = false;
  {
    TaskGroup group(threads);
    // Both must run at once to get past here.
    auto meet = [&] {
      ++arrived;
      while (arrived.load() < 2 || !release.load()) std::this_thread::yield();
    };
    EXPECT_TRUE(group.Start(meet));
    EXPECT_TRUE(group.Start(meet));
    EXPECT_FALSE(group.Start([] {}));
    release = true;
  }
  EXPECT_EQ(arrived.load(), 2);
  TaskGroup again(threads);
  EXPECT_TRUE(again.Start([] {}));
  again.Wait();
  EXPECT_EQ(threads.Started(), 2);
}

}  // namespace
}  // namespace tavrolin::engine

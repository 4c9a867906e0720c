// A medium that answers slowly: the scan waits for it with the host's events
// steps, and a stop during a wave it holds up ends the scan without waiting
// for the rest of the wave; the file keeps the bytes read before the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/extract_waves.h"
#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "support/recording_host.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

constexpr std::int32_t kMebibyte = 1 << 20;

// What the scan told of the waves, beside the host's transcript.
class Told final : public engine::WaveSink {
 public:
  void WaveDone(const engine::WaveRecord& wave) override { done.push_back(wave.path); }
  void WaveLeftIncomplete(const std::string& path) override { incomplete.push_back(path); }
  std::vector<std::string> done, incomplete;
};

struct Stopped {
  Bytes written;  // the wave's file
  Told told;
  std::vector<std::string> percentages;  // shown during the copy
  bool stopped = false;
};

// Scans data (one wave at its start) from a medium whose every read takes
// delay, pressing the stop once the wave's file exists.
Stopped StopDuringTheCopy(const Bytes& data, std::chrono::milliseconds delay) {
  files::testing::MemoryFileSystem memory;
  memory.AddFolder("/mem/out");
  memory.AddFile("/mem/data.bin", data);
  files::testing::FaultPlan plan;
  plan.readDelay = delay;
  files::testing::FaultFileSystem fs(memory, plan);
  Transcript transcript;
  RecordingHost host(transcript);
  Stopped result;
  const std::string path = "/mem/out/Wav00001.WAV";
  host.OnEvents([&](int) {
    if (fs.Inspect(path).kind == files::EntryKind::Missing) return;
    if (!result.stopped) {
      result.stopped = true;
      host.SetAbortRequested(true);
    } else if (result.percentages.empty() || result.percentages.back() != host.Label2()) {
      result.percentages.push_back(host.Label2());
    }
  });
  engine::ScanOptions options;
  options.sink = &result.told;
  engine::ExtractWaves(fs, "/mem/data.bin", "/mem/out", "Wav", host, options);
  if (fs.Inspect(path).kind != files::EntryKind::Missing) result.written = memory.Contents(path);
  return result;
}

TEST(SlowReads, AStopDuringAWaveTheMediumHoldsUpLeavesItIncomplete) {
  const Bytes wave = Wave(8 * kMebibyte, 7);
  const Bytes data = DataBuilder().Add(wave).Fill(4096, 0x55).Build();
  // Eight reads of 150 ms: longer than the stop may take.
  const Stopped slow = StopDuringTheCopy(data, std::chrono::milliseconds(150));
  ASSERT_TRUE(slow.stopped);
  EXPECT_TRUE(slow.told.done.empty());
  EXPECT_EQ(slow.told.incomplete, std::vector<std::string>{"/mem/out/Wav00001.WAV"});
  ASSERT_LT(slow.written.size(), wave.size());
  EXPECT_TRUE(std::equal(slow.written.begin(), slow.written.end(), wave.begin()));
  // The percentage moved on while the scan waited.
  EXPECT_GE(slow.percentages.size(), 2u);

  // A medium that keeps up: the wave is finished first, as always.
  const Stopped fast = StopDuringTheCopy(data, std::chrono::milliseconds(0));
  EXPECT_EQ(fast.told.done, std::vector<std::string>{"/mem/out/Wav00001.WAV"});
  EXPECT_TRUE(fast.told.incomplete.empty());
  EXPECT_EQ(fast.written, wave);
}

// While the scan waits on the medium its steps show how far the wait has
// come, which may be beyond where the scan's own refresh stands next: that
// refresh is left out rather than send the percentage back.
TEST(SlowReads, ThePercentageNeverGoesBack) {
  const Bytes data =
      DataBuilder().Fill(4096, 0x55).Add(Wave(3 * kMebibyte, 7)).Fill(kMebibyte, 0x55).Build();
  for (const engine::ScanRule rule : {engine::ScanRule::Legacy, engine::ScanRule::Thorough}) {
    SCOPED_TRACE(rule == engine::ScanRule::Legacy ? "legacy" : "thorough");
    files::testing::MemoryFileSystem memory;
    memory.AddFolder("/mem/out");
    memory.AddFile("/mem/data.bin", data);
    files::testing::FaultPlan plan;
    plan.readDelay = std::chrono::milliseconds(40);
    files::testing::FaultFileSystem fs(memory, plan);
    Transcript transcript;
    RecordingHost host(transcript);
    std::vector<double> shown;
    host.OnEvents([&](int) {
      const std::string& label = host.Label2();
      if (!label.empty() && (shown.empty() || std::stod(label) != shown.back())) {
        shown.push_back(std::stod(label));
      }
    });
    engine::ScanOptions options;
    options.rule = rule;
    engine::ExtractWaves(fs, "/mem/data.bin", "/mem/out", "Wav", host, options);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    EXPECT_GE(shown.size(), 3u);
  }
}

}  // namespace
}  // namespace tavrolin::testing

// A legacy scan's count of what the thorough rule finds besides, against the
// thorough scan itself: on the layouts and on noise of tag letters, through
// every read path, listed and written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/extract_waves.h"
#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "files/unreadable.h"
#include "layouts.h"
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

using engine::LegacyMiss;
using engine::ScanRule;

// The counts by why the legacy rule misses, as "2 3 0 ...".
std::string Shown(const engine::ThoroughTally& tally) {
  std::string text;
  for (const std::int64_t count : tally.missed) text += std::to_string(count) + " ";
  return text;
}

class MissCounter final : public engine::WaveSink {
 public:
  void WaveDone(const engine::WaveRecord& wave) override {
    if (wave.legacy != LegacyMiss::None) ++tally.missed[static_cast<std::size_t>(wave.legacy)];
  }
  engine::ThoroughTally tally;
};

// The legacy scan's own word on each wave, which the tally must not change.
class Details final : public engine::WaveSink {
 public:
  void WaveDone(const engine::WaveRecord& wave) override {
    text += std::to_string(wave.offset) + " " + std::to_string(wave.outputBytes) + " hides " +
            std::to_string(wave.hiddenStart) + "\n";
  }
  std::string text;
};

struct Path {
  const char* label;
  std::size_t chunk;
  bool mapped;
  int threads;
  engine::OutputMode output;
  bool details;
  bool device = false;  // never read twice: counted from the scan's own reads
};

// heard: where given, what the host heard.
engine::ThoroughTally Scan(const Bytes& data, ScanRule rule, const Path& path,
                           engine::WaveSink* sink, bool counted = true,
                           std::string* heard = nullptr) {
  files::testing::MemoryFileSystem fs;
  fs.AddFolder("/out");
  fs.SetMappable(path.mapped);
  if (path.device) {
    fs.AddDevice("/data.bin", data);
  } else {
    fs.AddFile("/data.bin", data);
  }
  Transcript transcript;
  RecordingHost host(transcript);
  engine::ThoroughTally tally;
  engine::ScanOptions options;
  options.sink = sink;
  options.readChunkBytes = path.chunk;
  options.rule = rule;
  options.details = path.details;
  options.threads = path.threads;
  options.output = path.output;
  options.searchWindowBytes = 64;  // so that tags straddle the windows
  if (rule == ScanRule::Legacy && counted) options.tally = &tally;
  engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
  if (heard != nullptr) *heard = transcript.Text();
  return tally;
}

const Path kPaths[] = {
    {"read in chunks of 7", 7, false, 1, engine::OutputMode::ListOnly, true},
    {"read in chunks of 4096, written", 4096, false, 1, engine::OutputMode::Write, false},
    {"a drive read in chunks of 7", 7, false, 1, engine::OutputMode::ListOnly, false, true},
    {"a drive read in chunks of 4096, with details", 4096, false, 1, engine::OutputMode::ListOnly,
     true, true},
    {"a drive read in chunks of 5, written", 5, false, 1, engine::OutputMode::Write, false, true},
    {"mapped, searched on the scan's thread", 4096, true, 1, engine::OutputMode::ListOnly, false},
    {"mapped, 3 threads, with details", 4096, true, 3, engine::OutputMode::ListOnly, true},
    {"mapped, 4 threads, written ahead", 4096, true, 4, engine::OutputMode::Write, false},
};

// written: also the paths that write (the legacy rule copies a wrong size in
// full, zeros and all, which some layouts make gigabytes).
void ExpectTheThoroughCount(const Bytes& data, bool written) {
  MissCounter thorough;
  Scan(data, ScanRule::Thorough, kPaths[0], &thorough);
  for (const Path& path : kPaths) {
    if (!written && path.output == engine::OutputMode::Write) continue;
    SCOPED_TRACE(path.label);
    // With details the scan hears of each wave and looks inside it, as the
    // command line's does: what it says stays as without the count.
    // The host hears the same either way, in the same order.
    Details counted;
    Details plain;
    std::string heardCounted;
    std::string heardPlain;
    engine::WaveSink* sink = path.details ? &counted : nullptr;
    const engine::ThoroughTally tally =
        Scan(data, ScanRule::Legacy, path, sink, true, &heardCounted);
    EXPECT_EQ(Shown(tally), Shown(thorough.tally));
    EXPECT_EQ(tally.uncounted, 0);
    Scan(data, ScanRule::Legacy, path, path.details ? &plain : nullptr, false, &heardPlain);
    EXPECT_EQ(counted.text, plain.text);
    EXPECT_EQ(heardCounted, heardPlain);
  }
}

TEST(ThoroughTally, EqualsTheThoroughOnlyWavesOfEveryLayout) {
  std::int64_t missed = 0;
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    ExpectTheThoroughCount(layout.data, false);
    MissCounter thorough;
    Scan(layout.data, ScanRule::Thorough, kPaths[0], &thorough);
    missed += thorough.tally.Total();
  }
  // The layouts hold waves that only the thorough rule finds.
  EXPECT_GT(missed, 10);
}

TEST(ThoroughTally, EqualsTheThoroughOnlyWavesInNoiseOfTagLetters) {
  std::mt19937 random(2027);
  const std::string letters = "RIFXBW64RRFF";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes data(2000 + random() % 3000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(letters[random() % letters.size()]);
    for (std::size_t at = random() % 40; at + 200 < data.size(); at += 150 + random() % 300) {
      const Bytes wave = Pcm(10 + random() % 60, static_cast<std::uint8_t>(round));
      std::copy(wave.begin(), wave.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ExpectTheThoroughCount(data, true);
  }
}

// A scan stopped before the end of its data says it did not count.
TEST(ThoroughTally, AStoppedScanDoesNotCount) {
  const Bytes data = Pcm(100);
  files::testing::MemoryFileSystem fs;
  fs.AddFolder("/out");
  fs.AddFile("/data.bin", data);
  Transcript transcript;
  RecordingHost host(transcript);
  host.PressStopAtEvents(1);
  engine::ThoroughTally tally;
  engine::ScanOptions options;
  options.output = engine::OutputMode::ListOnly;
  options.tally = &tally;
  engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
  EXPECT_EQ(tally.uncounted, 1);
}

// A drive, or a medium read past the bytes it cannot give, goes through the
// scan once, and the count is made from those reads.
TEST(ThoroughTally, ADriveOrAMediumWithUnreadableBytesIsReadOnce) {
  // A wave only the thorough rule finds, then one both find, in 64 KiB.
  DataBuilder builder;
  builder.Fill(100, 7)
      .Add(RiffForm("RIFF", "WAVE",
                    {Chunk("LIST", Text("INFOabcd")), Chunk("fmt ", FmtBody(1, 1, 8000, 8)),
                     Chunk("data", Audio(400))}))
      .Fill(1000, 7)
      .Add(PcmWave(1, 8000, 8, 3000))
      .PadTo(std::size_t{64} << 10);
  const Bytes data = builder.Build();
  struct Row {
    const char* label;
    bool device;
    bool skipping;
    std::int64_t badByte;
  };
  const Row rows[] = {
      {"a drive", true, false, -1},
      {"skipping unreadable bytes, none there", false, true, -1},
      {"skipping a bad sector", false, true, 40000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    files::testing::MemoryFileSystem memory;
    memory.AddFolder("/out");
    if (row.device) {
      memory.AddDevice("/data.bin", data);
    } else {
      memory.AddFile("/data.bin", data);
    }
    files::testing::FaultPlan plan;
    plan.badByte = row.badByte;
    files::testing::FaultFileSystem fs(memory, plan);
    Transcript transcript;
    RecordingHost host(transcript);
    engine::ThoroughTally tally;
    files::UnreadableLog unreadable;
    engine::ScanOptions options;
    options.output = engine::OutputMode::ListOnly;
    options.readChunkBytes = 4096;
    options.tally = &tally;
    if (row.skipping) options.unreadable = &unreadable;
    engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
    // A refill takes again the few bytes a pass looks at past the last one,
    // and a wave's body is read beside the window: a little over once.
    EXPECT_LT(fs.BytesRead(), static_cast<std::int64_t>(data.size()) * 11 / 10);
    EXPECT_EQ(tally.uncounted, 0);
    EXPECT_EQ(tally.missed[static_cast<std::size_t>(LegacyMiss::ChunksBeforeFmt)], 1);
    EXPECT_EQ(tally.Total(), 1);
  }
}

}  // namespace
}  // namespace tavrolin::testing

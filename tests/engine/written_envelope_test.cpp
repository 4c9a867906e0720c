// The outline a scan gives each wave it writes, against one worked out from
// the file it wrote: on every way a wave gets written (copied by the scan
// from a read or a mapped file, or written ahead on another thread), by
// both rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/envelope.h"
#include "engine/extract_waves.h"
#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

using engine::Envelope;
using engine::ScanRule;

struct Written {
  engine::WaveRecord record;  // without its lead, which does not outlive the call
};

class Keeper final : public engine::WaveSink {
 public:
  void WaveDone(const engine::WaveRecord& wave) override {
    engine::WaveRecord kept = wave;
    kept.lead = {};
    waves.push_back({kept});
  }
  std::vector<Written> waves;
};

// The outline of the audio as the output file holds it.
Envelope FromFile(const Bytes& file, const engine::WaveRecord& wave) {
  const engine::WaveWalk& walk = wave.walk;
  if (!walk.hasFormat || walk.dataOffset < 0) return {};
  const std::int64_t start = walk.dataOffset + 8 - wave.offset;
  const auto size = static_cast<std::int64_t>(file.size());
  if (start < 0 || start >= size) return {};
  const auto bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(walk.dataSize, static_cast<std::uint64_t>(size - start)));
  engine::EnvelopeBuilder builder(walk.format, walk.family == engine::WaveFamily::Rifx, bytes);
  builder.Add({file.data() + start, bytes});
  return builder.Finish();
}

std::string Shown(const Envelope& envelope) {
  std::string text;
  for (std::size_t i = 0; i < envelope.low.size(); ++i) {
    text += std::to_string(envelope.low[i]) + "/" + std::to_string(envelope.high[i]) + " ";
  }
  return text;
}

struct Path {
  const char* label;
  bool mapped;
  std::size_t readChunk;
  int threads;
  bool ahead;  // unnamed files, so that waves may be written ahead
};

struct ScanRun {
  std::vector<Written> waves;
  std::vector<Bytes> files;
  int published = 0;  // files written ahead that got their name
};

ScanRun Scan(const Bytes& data, ScanRule rule, const Path& path, bool envelopes) {
  files::testing::MemoryFileSystem memory;
  memory.AddFolder("/out");
  memory.SetMappable(path.mapped);
  memory.SetUnnamedFiles(path.ahead);
  memory.AddFile("/data.bin", data);
  files::testing::FaultFileSystem fs(memory);
  Transcript transcript;
  RecordingHost host(transcript);
  // The scan lingers at its steps, so that the write-ahead gets ahead of it.
  if (path.ahead)
    host.OnEvents([](int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  Keeper keeper;
  engine::ScanOptions options;
  options.sink = &keeper;
  options.rule = rule;
  options.details = true;
  options.envelopes = envelopes;
  options.readChunkBytes = path.readChunk;
  options.threads = path.threads;
  options.searchWindowBytes =
      path.threads > 1 ? 4096 : engine::ScanOptions::kDefaultSearchWindowBytes;
  engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
  ScanRun run;
  run.waves = std::move(keeper.waves);
  for (const Written& wave : run.waves) run.files.push_back(memory.Contents(wave.record.path));
  run.published = fs.Publishes();
  return run;
}

// Waves of each sample width, float, one big-endian (thorough only), and a
// last one the data cuts short, which the legacy rule pads with zeros.
Bytes Data() {
  using O = Order;
  const Bytes floats = RiffForm(
      "RIFF", "WAVE", {Chunk("fmt ", FmtBody(3, 2, 8000, 32)), Chunk("data", Audio(8000, 4))});
  const Bytes rifx = RiffForm("RIFX", "WAVE",
                              {Chunk("fmt ", FmtBody(1, 1, 8000, 16, O::Big), O::Big),
                               Chunk("data", Audio(6000, 5), O::Big)},
                              -1, O::Big);
  Bytes cut = PcmWave(2, 22050, 16, 30000, 6);
  cut.resize(cut.size() - 7001);
  return DataBuilder()
      .Fill(3000, 0x11)
      .Add(PcmWave(2, 44100, 16, 40000, 1))
      .Fill(5000, 0x22)
      .Add(PcmWave(1, 8000, 8, 12345, 2))
      .Fill(70000, 0x33)
      .Add(PcmWave(3, 48000, 24, 36000, 3))
      .Fill(100)
      .Add(floats)
      .Fill(900, 0x44)
      .Add(rifx)
      .Fill(64, 0x55)
      .Add(cut)
      .Build();
}

const Path kPaths[] = {
    {"read in chunks of 777", false, 777, 1, false},
    {"mapped, on the scan's thread", true, engine::ScanOptions::kDefaultReadChunkBytes, 1, false},
    {"mapped, written ahead", true, engine::ScanOptions::kDefaultReadChunkBytes, 4, true},
};

TEST(WrittenEnvelope, IsTheOutlineOfTheFileAsWrittenOnEveryPath) {
  const Bytes data = Data();
  for (const ScanRule rule : {ScanRule::Legacy, ScanRule::Thorough}) {
    for (const Path& path : kPaths) {
      SCOPED_TRACE(std::string(rule == ScanRule::Legacy ? "legacy, " : "thorough, ") + path.label);
      // The write-ahead races the scan: the path counts once a file written
      // ahead got its name.
      bool reached = !path.ahead;
      for (int attempt = 0; attempt < 200; ++attempt) {
        const ScanRun run = Scan(data, rule, path, true);
        ASSERT_EQ(run.waves.size(), rule == ScanRule::Legacy ? 5U : 6U);
        for (std::size_t i = 0; i < run.waves.size(); ++i) {
          SCOPED_TRACE(run.waves[i].record.path);
          const Envelope expected = FromFile(run.files[i], run.waves[i].record);
          EXPECT_FALSE(expected.low.empty());
          EXPECT_EQ(Shown(run.waves[i].record.envelope), Shown(expected));
        }
        if (::testing::Test::HasFailure()) return;
        reached = reached || run.published > 0;
        if (reached) break;
      }
      EXPECT_TRUE(reached) << "the write-ahead never got there first";
    }
  }
}

// Worked out only when asked for: nothing else pays for it.
TEST(WrittenEnvelope, NoneUnlessAskedFor) {
  const ScanRun run = Scan(Data(), ScanRule::Legacy, kPaths[1], false);
  ASSERT_FALSE(run.waves.empty());
  for (const Written& wave : run.waves) EXPECT_TRUE(wave.record.envelope.low.empty());
}

}  // namespace
}  // namespace tavrolin::testing

// The thorough scan beside the legacy one: a table of real-world layouts with
// what each rule makes of them, the property that both agree on well-formed
// waves, and the legacy rule as worked out from the tags against the scan itself.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/extract_waves.h"
#include "engine/legacy_rule.h"
#include "engine/wave_walk.h"
#include "files/testing/memory_file_system.h"
#include "layouts.h"
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

using engine::LegacyMiss;
using engine::ScanRule;

// Gives the word that ends each thorough line, "found" when nothing was missed. The same words are
// spelled out in the expected strings of Layouts(), so a changed word must change there too. With
// no default case, compilers that warn about unhandled enumerators can point at a missing one.
const char* MissName(LegacyMiss miss) {
  switch (miss) {
    case LegacyMiss::None:
      return "found";
    case LegacyMiss::HiddenByEarlierR:
      return "hidden";
    case LegacyMiss::ChunksBeforeFmt:
      return "chunks-before-fmt";
    case LegacyMiss::OtherFamily:
      return "family";
    case LegacyMiss::XwmaForm:
      return "xwma";
    case LegacyMiss::InsideEarlierExtent:
      return "inside";
    case LegacyMiss::AfterTagMiss:
      return "tag-miss";
    case LegacyMiss::NearEnd:
      return "end";
  }
  return "?";
}

// Names how the thorough scan settled where a wave ends. The table shows the three cases: a usable
// RIFF size gives "declared", a placeholder such as 0 gives "inferred" from the chunks, and an
// RF64 wave with a ds64 chunk gives "ds64".
const char* RuleName(engine::ExtentRule rule) {
  switch (rule) {
    case engine::ExtentRule::Declared:
      return "declared";
    case engine::ExtentRule::Inferred:
      return "inferred";
    case engine::ExtentRule::Ds64:
      return "ds64";
  }
  return "?";
}

// One line per wave: "Wav00001.WAV @13 8044 ..." with the rule's own facts.
class Describer final : public engine::WaveSink {
 public:
  explicit Describer(ScanRule rule) : rule_(rule) {}
  void WaveDone(const engine::WaveRecord& wave) override {
    std::string line = wave.path.substr(wave.path.find_last_of('/') + 1) + " @" +
                       std::to_string(wave.offset) + " " + std::to_string(wave.outputBytes);
    if (rule_ == ScanRule::Legacy) {
      if (wave.paddedBytes > 0) line += " padded " + std::to_string(wave.paddedBytes);
      if (wave.hiddenStart >= 0) line += " hides @" + std::to_string(wave.hiddenStart);
    } else {
      line += std::string(" ") + RuleName(wave.walk.extent);
      if (wave.walk.guessed) line += " guessed audio " + std::to_string(wave.walk.dataSize);
      if (wave.walk.cutShort) {
        line += " short " +
                (wave.walk.missingBytes ? std::to_string(*wave.walk.missingBytes) : "unknown");
      }
      if (wave.overlapsWave > 0) line += " overlaps " + std::to_string(wave.overlapsWave);
      line += std::string(" ") + MissName(wave.legacy);
    }
    lines.push_back(line);
    offsets.push_back(wave.offset);
  }
  std::vector<std::string> lines;
  std::vector<std::int64_t> offsets;

 private:
  ScanRule rule_;
};

// What one scan yields. The entries of lines and offsets run in step, while files is keyed by the
// bare output name, such as "Wav00001.WAV". Scan runs the legacy rule in list-only mode, so files
// is of use for the thorough rule alone.
struct Scanned {
  std::vector<std::string> lines;
  std::vector<std::int64_t> offsets;
  std::map<std::string, Bytes> files;
};

// threads: 0 the default; mapped files are searched in windows of 64 bytes
// when threads is not 0, so that tags straddle them.
Scanned Scan(const Bytes& data, ScanRule rule, std::size_t readChunkBytes = 1 << 20,
             bool mapped = true, int threads = 0) {
  // Each scan gets a fresh file system, so the output folder starts empty and earlier scans can't
  // affect the names.
  files::testing::MemoryFileSystem fs;
  fs.AddFolder("/out");
  fs.SetMappable(mapped);
  fs.AddFile("/data.bin", data);
  Transcript transcript;
  RecordingHost host(transcript);
  Describer describer(rule);
  engine::ScanOptions options;
  options.sink = &describer;
  options.readChunkBytes = readChunkBytes;
  options.rule = rule;
  options.details = true;
  options.threads = threads;
  if (threads != 0) options.searchWindowBytes = 64;
  // The legacy rule copies a wrong size in full; its files are not looked at here.
  if (rule == ScanRule::Legacy) options.output = engine::OutputMode::ListOnly;
  engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
  Scanned scanned{describer.lines, describer.offsets, {}};
  for (const auto& path : fs.Files()) {
    // "/out/" is five characters long, so substr(5) leaves the bare name that also begins each
    // line. The prefix test keeps "/data.bin" out.
    if (path.starts_with("/out/")) scanned.files[path.substr(5)] = fs.Contents(path);
  }
  return scanned;
}

// Each line gets a newline, the last one included, so a scan that reports no wave gives an empty
// string, which is what the rows without a find expect.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Expects the same text from four ways of reading, so neither read size nor threads may change
// what a rule finds. The block in which an earlier 0x52 hides a wave therefore can't be the read
// size: that row expects the same for reads of 7 and of 4096 bytes.
TEST(ThoroughScan, TableOfLayoutsWithBothRules) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    // Read in chunks, and mapped with the finder on the caller's thread or on workers.
    struct Path {
      std::size_t chunk;
      bool mapped;
      int threads;
    };
    // A read of 7 bytes can't hold the 15 bytes of "R" and header in one piece. The nonzero thread
    // counts also make Scan use its small search windows.
    for (const Path path :
         {Path{7, false, 0}, Path{4096, false, 0}, Path{7, true, 1}, Path{4096, true, 3}}) {
      {
        const std::size_t chunk = path.chunk;
        const bool mapped = path.mapped;
        SCOPED_TRACE("read size " + std::to_string(chunk) + (mapped ? ", mapped, threads " : "") +
                     (mapped ? std::to_string(path.threads) : ""));
        EXPECT_EQ(Joined(Scan(layout.data, ScanRule::Legacy, chunk, mapped, path.threads).lines),
                  layout.legacy);
        const Scanned thorough = Scan(layout.data, ScanRule::Thorough, chunk, mapped, path.threads);
        EXPECT_EQ(Joined(thorough.lines), layout.thorough);
        // Whatever it decides, the thorough scan writes the data file's bytes.
        for (std::size_t i = 0; i < thorough.offsets.size(); ++i) {
          const std::string& line = thorough.lines[i];
          // The name ends at the first space. at() throws when there is no such file, so a wave
          // that is listed but not saved fails the test as well.
          const std::string name = line.substr(0, line.find(' '));
          const auto& file = thorough.files.at(name);
          // The length comes from the file itself and is checked through the byte count in the
          // expected line; this comparison is about the content alone.
          EXPECT_EQ(file, Slice(layout.data, thorough.offsets[i], std::int64_t(file.size())))
              << name;
        }
      }
    }
  }
}

// Data holding only well-formed waves the legacy rule sees: the thorough scan
// finds the same waves with the same bytes.
TEST(ThoroughScan, AgreesWithTheLegacyRuleOnWellFormedWaves) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937 random(20261220);
  for (int round = 0; round < 60; ++round) {
    DataBuilder builder;
    const int waves = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < waves; ++i) {
      // Filler without 0x52 keeps each 'R' the first of its block.
      builder.Add(Audio(random() % 90, static_cast<std::uint8_t>(random())));
      const auto channels = static_cast<std::uint16_t>(1 + random() % 2);
      const auto bits = static_cast<std::uint16_t>(8 * (1 + random() % 3));
      // The audio itself may hold anything, 0x52 and tags among it.
      Bytes audio(random() % 3000);
      // At least about one byte in four becomes 'R', which fills the audio with possible tag
      // starts that both rules have to get past.
      for (auto& byte : audio) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 'R' : random());
      builder.Add(RiffForm("RIFF", "WAVE",
                           {Chunk("fmt ", FmtBody(1, channels, 8000 + random() % 40000, bits)),
                            Chunk("data", audio)}));
    }
    builder.Add(kAfter);
    const Bytes data = builder.Build();
    SCOPED_TRACE("round " + std::to_string(round));
    // The read size goes by round % 3 and the mapping by round % 2, so any six rounds in a row
    // cover all four pairs.
    const std::size_t chunk = round % 3 == 0 ? 7 : 1 << 20;
    files::testing::MemoryFileSystem unused;
    const Scanned legacy = Scan(data, ScanRule::Legacy, chunk, round % 2 == 0);
    const Scanned thorough = Scan(data, ScanRule::Thorough, chunk, round % 2 == 0);
    // Stops here if the legacy rule missed a planted wave or reported one too many, because the
    // loops below index by its results.
    ASSERT_EQ(legacy.offsets.size(), static_cast<std::size_t>(waves));
    EXPECT_EQ(thorough.offsets, legacy.offsets);
    for (std::size_t i = 0; i < legacy.lines.size(); ++i) {
      // "Wav00001.WAV @13 444" against "Wav00001.WAV @13 444 declared found".
      EXPECT_EQ(thorough.lines[i], legacy.lines[i] + " declared found");
    }
    for (const auto& [name, bytes] : thorough.files) {
      // The five digits after "Wav" count from 1: "Wav00003.WAV" gives 3 - 1 = 2, the index of the
      // third offset.
      const std::size_t i = std::stoul(name.substr(3, 5)) - 1;
      EXPECT_EQ(bytes, Slice(data, legacy.offsets[i], std::int64_t(bytes.size()))) << name;
    }
  }
}

// Noise made of the tags' own letters hides nothing from the thorough scan: a
// wave planted at any offset, whatever its alignment, is found there.
TEST(ThoroughScan, FindsEveryPlantedWaveInNoiseOfTagLetters) {
  std::mt19937 random(99);
  // The letters of RIFF, RIFX, RF64 and BW64, with R and F repeated so that tags come up more
  // often. A, V and E are absent, so the noise can't spell WAVE and form a wave that was not
  // planted.
  const std::string letters = "RIFXBW64RRFF";
  for (int round = 0; round < 40; ++round) {
    Bytes data(2000 + random() % 3000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(letters[random() % letters.size()]);
    std::vector<std::int64_t> planted;
    std::size_t at = random() % 40;
    // A planted wave has at most 44 + 69 + 1 = 114 bytes, so asking for more than 200 bytes of
    // room keeps the copy inside data.
    while (at + 200 < data.size()) {
      const Bytes wave = Pcm(10 + random() % 60, static_cast<std::uint8_t>(round));
      std::copy(wave.begin(), wave.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
      planted.push_back(static_cast<std::int64_t>(at));
      // The step is at least the wave's own length, so planted waves never overlap. The gap may be
      // 0, which puts one wave directly behind another.
      at += wave.size() + random() % 300;
    }
    // The thread count is 1 or 2, never 0, so Scan sets its small search windows in every round;
    // the mapped rounds are those divisible by 3.
    const Scanned thorough = Scan(data, ScanRule::Thorough, round % 2 == 0 ? 7 : 1 << 20,
                                  round % 3 == 0, round % 4 == 0 ? 2 : 1);
    EXPECT_EQ(thorough.offsets, planted) << "round " << round;
  }
}

// The bytes of a vector, for the legacy rule on its own.
class VectorBytes final : public engine::ByteSource {
 public:
  // Keeps a reference, so the vector must outlive this object and must not be resized while spans
  // from At are in use.
  explicit VectorBytes(const Bytes& bytes) : bytes_(bytes) {}
  std::int64_t Length() const override { return std::int64_t(bytes_.size()); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    return {bytes_.data() + offset, count};
  }
  // Answers with the end of the data for any offset, which amounts to no further tag.
  std::int64_t NextFamilyTag(std::int64_t) override { return Length(); }

 private:
  const Bytes& bytes_;
};

// The rule worked out from the "RIFF" tags finds exactly what the legacy scan
// finds, on data dense with 0x52, tag misses and headers of every size.
TEST(LegacyRule, FindsWhatTheLegacyScanFinds) {
  std::mt19937 random(7);
  // Pieces that upset each other when joined at random: lone R's in front of a wave, a bare tag,
  // headers with a tiny or negative size, one whose last letter spoils "WAVEfmt", and whole waves.
  const std::vector<Bytes> pieces = {Text("R"),
                                     Text("RR"),
                                     Text("RIFF"),
                                     RiffHeader(40),
                                     RiffHeader(7),
                                     RiffHeader(-5),
                                     RiffHeader(30, "WAVEfmX"),
                                     Wave(33),
                                     Wave(8),
                                     Filler(1, 7),
                                     Filler(5, 0)};
  for (int round = 0; round < 200; ++round) {
    DataBuilder builder;
    const int count = 5 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) builder.Add(pieces[random() % pieces.size()]);
    const Bytes data = builder.Build();
    Transcript transcript;
    RecordingHost host(transcript);
    Describer found(ScanRule::Legacy);
    files::testing::MemoryFileSystem fs;
    fs.AddFolder("/out");
    fs.AddFile("/data.bin", data);
    engine::ScanOptions options;
    options.output = engine::OutputMode::ListOnly;
    options.sink = &found;
    engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);

    VectorBytes bytes(data);
    // One object sees all the tags of a round, in ascending order, so that each can be judged by
    // those before it. Whether a tag lies inside an earlier wave's extent can't be told from that
    // tag alone.
    engine::LegacyRule rule(std::int64_t(data.size()));
    std::vector<std::int64_t> worked;
    // Written as at + 4 <= size because size - 4 would wrap around for data shorter than 4 bytes.
    for (std::size_t at = 0; at + 4 <= data.size(); ++at) {
      // The comparison comes first, so Consider is called for "RIFF" tags alone.
      if (std::memcmp(data.data() + at, "RIFF", 4) == 0 &&
          rule.Consider(bytes, std::int64_t(at)) == LegacyMiss::None) {
        worked.push_back(std::int64_t(at));
      }
    }
    ASSERT_EQ(worked, found.offsets) << "round " << round;
  }
}

}  // namespace
}  // namespace tavrolin::testing

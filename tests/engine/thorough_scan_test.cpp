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
#include "support/recording_host.h"
#include "support/transcript.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

using engine::LegacyMiss;
using engine::ScanRule;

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

struct Scanned {
  std::vector<std::string> lines;
  std::vector<std::int64_t> offsets;
  std::map<std::string, Bytes> files;
};

// threads: 0 the default; mapped files are searched in windows of 64 bytes
// when threads is not 0, so that tags straddle them.
Scanned Scan(const Bytes& data, ScanRule rule, std::size_t readChunkBytes = 1 << 20,
             bool mapped = true, int threads = 0) {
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
    if (path.starts_with("/out/")) scanned.files[path.substr(5)] = fs.Contents(path);
  }
  return scanned;
}

// The fixtures of the layouts found in the field, as they were reported.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes Slice(const Bytes& bytes, std::int64_t offset, std::int64_t count) {
  return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Chunks of the layouts.
Bytes Fmt16(std::uint16_t channels = 2, std::uint32_t rate = 22050, std::uint16_t bits = 16) {
  return Chunk("fmt ", FmtBody(1, channels, rate, bits));
}
Bytes Data(std::size_t count, std::uint8_t seed = 1) { return Chunk("data", Audio(count, seed)); }
Bytes Pcm(std::size_t count, std::uint8_t seed = 1) {
  return RiffForm("RIFF", "WAVE", {Fmt16(), Data(count, seed)});
}

const Bytes kBefore = Filler(13, 1);  // holds no tag and no 0x52
const Bytes kAfter = Filler(40, 3);

struct Layout {
  const char* label;
  Bytes data;
  const char* legacy;    // what the legacy rule writes
  const char* thorough;  // what the thorough scan writes
};

std::vector<Layout> Layouts() {
  const Bytes pcm = Pcm(400);
  // cbSize 22, valid bits, channel mask, then the PCM sub-format's GUID.
  const Bytes extensibleExtra =
      Concat({Number(22, 2), Number(24, 2), Number(3, 4), Number(1, 2),
              Bytes{0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}});
  const Bytes adpcmExtra = Concat({Number(32, 2), Filler(32, 7)});
  const Bytes inner = Pcm(100, 9);
  Bytes outerAudio = Audio(600, 4);
  std::copy(inner.begin(), inner.end(), outerAudio.begin() + 200);
  // A RIFX wave in the audio of a RIFF one.
  Bytes outerRifxAudio = Audio(600, 4);
  const Bytes innerRifx = RiffForm("RIFX", "WAVE",
                                   {Chunk("fmt ", FmtBody(1, 1, 8000, 8, Order::Big), Order::Big),
                                    Chunk("data", Audio(64), Order::Big)},
                                   -1, Order::Big);
  std::copy(innerRifx.begin(), innerRifx.end(), outerRifxAudio.begin() + 100);
  // A header copied into the audio whose data chunk runs on past the outer wave.
  Bytes copiedAudio = Audio(300, 5);
  const Bytes copied =
      RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", {}, Order::Little, true, 200)});
  std::copy(copied.begin(), copied.end(), copiedAudio.begin() + 250);
  return {
      {"plain PCM", Concat({kBefore, pcm, kAfter}), "Wav00001.WAV @13 444\n",
       "Wav00001.WAV @13 444 declared found\n"},
      {"extensible",
       Concat(
           {kBefore,
            RiffForm("RIFF", "WAVE",
                     {Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 24, Order::Little, extensibleExtra)),
                      Data(300)}),
            kAfter}),
       "Wav00001.WAV @13 368\n", "Wav00001.WAV @13 368 declared found\n"},
      {"MS ADPCM with its extra bytes",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Chunk("fmt ", FmtBody(2, 1, 22050, 4, Order::Little, adpcmExtra)),
                         Chunk("fact", Number(1000, 4)), Data(256)}),
               kAfter}),
       "Wav00001.WAV @13 346\n", "Wav00001.WAV @13 346 declared found\n"},
      {"LIST before fmt",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Chunk("LIST", Concat({Text("INFOINAM"), Number(4, 4), Text("Song")})),
                         Fmt16(), Data(100)}),
               kAfter}),
       "", "Wav00001.WAV @13 168 declared chunks-before-fmt\n"},
      {"JUNK and bext before fmt",
       Concat({kBefore,
               RiffForm(
                   "RIFF", "WAVE",
                   {Chunk("JUNK", Filler(28)), Chunk("bext", Filler(602, 1)), Fmt16(), Data(100)}),
               kAfter}),
       "", "Wav00001.WAV @13 790 declared chunks-before-fmt\n"},
      {"odd chunks: one with its pad byte, one without",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Fmt16(), Chunk("note", Text("abc")),
                         Chunk("labl", Text("xyz"), Order::Little, false), Data(101)}),
               kAfter}),
       "Wav00001.WAV @13 169\n", "Wav00001.WAV @13 169 declared found\n"},
      {"a wave after an earlier 0x52 in its block", Concat({Filler(16, 1), Text("R"), pcm, kAfter}),
       "", "Wav00001.WAV @17 444 declared hidden\n"},
      {"RIFX, sizes big-endian",
       Concat({kBefore,
               RiffForm("RIFX", "WAVE",
                        {Chunk("fmt ", FmtBody(1, 1, 8000, 8, Order::Big), Order::Big),
                         Chunk("data", Audio(64), Order::Big)},
                        -1, Order::Big),
               kAfter}),
       "", "Wav00001.WAV @13 108 declared family\n"},
      {"RF64 with its ds64",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64", Concat({Number(4 + 36 + 24 + 8 + 80, 8), Number(80, 8),
                                               Number(40, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 160 ds64 family\n"},
      {"XWMA",
       Concat({kBefore,
               RiffForm("RIFF", "XWMA",
                        {Chunk("fmt ", FmtBody(0x161, 2, 44100, 16)),
                         Chunk("dpds", Number(4096, 4)), Data(200)}),
               kAfter}),
       "", "Wav00001.XWM @13 256 declared xwma\n"},
      {"size 0, a good data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0), kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"size 0xFFFFFFFF, a good data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0xFFFFFFFF), kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"both sizes placeholders: the audio runs to the next tag, in whole frames",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE",
                        {Fmt16(), Chunk("data", Audio(103), Order::Little, false, 0)}, 0),
               pcm, kAfter}),
       "Wav00001.WAV @13 15\nWav00002.WAV @160 444\n",
       "Wav00001.WAV @13 144 inferred guessed audio 100 found\nWav00002.WAV @160 444 declared "
       "found\n"},
      {"cut short at the end", Concat({kBefore, Slice(pcm, 0, 300)}),
       "Wav00001.WAV @13 444 padded 144\n", "Wav00001.WAV @13 300 declared short 144 found\n"},
      {"a placeholder size, then trailing chunks",
       Concat({kBefore,
               RiffForm(
                   "RIFF", "WAVE",
                   {Fmt16(), Data(100), Chunk("LIST", Filler(10, 4)), Chunk("id3 ", Text("v"))}, 0),
               kAfter}),
       "Wav00001.WAV @13 15\n", "Wav00001.WAV @13 172 inferred found\n"},
      {"a size 8 too large",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 144), kAfter}),
       "Wav00001.WAV @13 152\n", "Wav00001.WAV @13 152 declared found\n"},
      {"a size equal to the data size",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 100), kAfter}),
       "Wav00001.WAV @13 108\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"a size of 0x7FFFFFF0",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Data(100)}, 0x7FFFFFF0), kAfter}),
       "Wav00001.WAV @13 2147483640 padded 2147483456\n", "Wav00001.WAV @13 144 inferred found\n"},
      {"RF64 without ds64",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 164 inferred guessed audio 120 family\n"},
      {"cut short before its data chunk",
       Concat({kBefore,
               Slice(RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("LIST", Filler(600)), Data(100)}), 0,
                     200)}),
       "Wav00001.WAV @13 752 padded 552\n", "Wav00001.WAV @13 200 declared short 552 found\n"},
      {"other RIFF forms are not waves",
       Concat({kBefore, RiffForm("RIFF", "AVI ", {Chunk("LIST", Filler(20))}),
               RiffForm("RIFF", "sfbk", {Chunk("LIST", Filler(20))}),
               RiffForm("RIFF", "DLS ", {Fmt16(), Data(10)}), RiffForm("RIFF", "RMID", {Data(10)}),
               RiffForm("RIFF", "WEBP", {Chunk("VP8 ", Filler(10))}),
               RiffForm("RIFF", "ACON", {Chunk("anih", Filler(36))}), kAfter}),
       "", ""},
      {"WAVE without a plausible fmt",
       Concat({kBefore,
               RiffForm("RIFF", "WAVE", {Chunk("fmt ", FmtBody(1, 0, 8000, 8)), Data(100)}),
               kAfter}),
       "Wav00001.WAV @13 144\n", ""},
      {"a wave inside a wave",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", outerAudio)}), kAfter}),
       "Wav00001.WAV @13 644 hides @257\n",
       "Wav00001.WAV @13 644 declared found\nWav00002.WAV @257 144 declared overlaps 1 inside\n"},
      {"a RIFX wave inside a wave, a wave right after it",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", outerRifxAudio)}), pcm,
               kAfter}),
       "Wav00001.WAV @13 644 hides @157\nWav00002.WAV @657 444\n",
       "Wav00001.WAV @13 644 declared found\nWav00002.WAV @157 108 declared overlaps 1 family\n"
       "Wav00003.WAV @657 444 declared found\n"},
      {"two identical waves", Concat({kBefore, pcm, pcm, kAfter}),
       "Wav00001.WAV @13 444\nWav00002.WAV @457 444\n",
       "Wav00001.WAV @13 444 declared found\nWav00002.WAV @457 444 declared found\n"},
      {"a RIFF header inside a wave's audio, running past it",
       Concat({kBefore, RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("data", copiedAudio)}),
               Audio(200, 6), kAfter}),
       "Wav00001.WAV @13 344 hides @307\n",
       "Wav00001.WAV @13 344 declared found\nWav00002.WAV @307 244 inferred overlaps 1 inside\n"},
      // The layouts the field turned up that were judged wrong.
      {"an empty wave is declared, not guessed",
       FromHex("524946462400000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "000000004142434445464748"),
       "Wav00001.WAV @0 44\n", "Wav00001.WAV @0 44 declared found\n"},
      {"a real RIFF size beats a placeholder data size",
       FromHex("524946462800000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "ffffffff112233444142434445464748"),
       "Wav00001.WAV @0 48\n", "Wav00001.WAV @0 48 declared found\n"},
      {"an odd data chunk without its pad, the next wave's tag right after it",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "03000000112233524946462800000057415645666d74201000000001000100401f0000401f000001"
               "000800646174610400000011223344"),
       "Wav00001.WAV @0 15\nWav00002.WAV @47 48\n",
       "Wav00001.WAV @0 47 inferred found\nWav00002.WAV @47 48 declared found\n"},
      {"a nonzero byte after an odd last chunk is no pad",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f00000100080064617461"
               "03000000112233990000000000000000"),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 47 inferred found\n"},
      {"a nonzero pad before a registered id",
       FromHex("5249464634000000574156454c4953540300000061626358666d74201000000001000100401f0000"
               "401f000001000800646174610400000011223344"),
       "", "Wav00001.WAV @0 60 declared chunks-before-fmt\n"},
      {"no pad before a registered id",
       FromHex("524946465b000000574156454c495354030000006162634c49535420000000494e464f7878787878"
               "7878787878787878787878787878787878787878787878666d74201000000001000100401f000040"
               "1f000001000800646174610400000011223344"),
       "", "Wav00001.WAV @0 99 declared chunks-before-fmt\n"},
      {"cut short before the data chunk, a real size",
       FromHex("52494646c800000057415645666d74201000000001000100401f0000401f0000010008004c495354"
               "e8030000494e464f"),
       "Wav00001.WAV @0 208 padded 160\n", "Wav00001.WAV @0 48 declared short 160 found\n"},
      {"cut short before the data chunk, a placeholder size",
       FromHex("524946460000000057415645666d74201000000001000100401f0000401f0000010008004c495354"
               "e8030000494e464f"),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 48 inferred short unknown found\n"},
      {"cut short in a chunk header after a 0 pad",
       Concat({RiffForm("RIFF", "WAVE", {Fmt16(), Chunk("note", Text("abc"))}, 0xFFFFFFFF),
               Text("LIST")}),
       "Wav00001.WAV @0 15\n", "Wav00001.WAV @0 52 inferred short unknown found\n"},
      {"RF64 whose ds64 sizes are placeholders",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64",
                               Concat({Number(~std::uint64_t{0}, 8), Number(~std::uint64_t{0}, 8),
                                       Number(0, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 200 inferred guessed audio 120 family\n"},
      {"RF64 whose ds64 holds 0xFFFFFFFF, a real size",
       Concat({kBefore,
               RiffForm("RF64", "WAVE",
                        {Chunk("ds64", Concat({Number(0xFFFFFFFF, 8), Number(0xFFFFFFFF - 76, 8),
                                               Number(0, 8), Number(0, 4)})),
                         Fmt16(), Chunk("data", Audio(80), Order::Little, true, 0xFFFFFFFF)},
                        0xFFFFFFFF),
               kAfter}),
       "", "Wav00001.WAV @13 200 ds64 short 4294967103 family\n"},
  };
}

TEST(ThoroughScan, TableOfLayoutsWithBothRules) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    // Read in chunks, and mapped with the finder on the caller's thread or on workers.
    struct Path {
      std::size_t chunk;
      bool mapped;
      int threads;
    };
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
          const std::string name = line.substr(0, line.find(' '));
          const auto& file = thorough.files.at(name);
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
      for (auto& byte : audio) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 'R' : random());
      builder.Add(RiffForm("RIFF", "WAVE",
                           {Chunk("fmt ", FmtBody(1, channels, 8000 + random() % 40000, bits)),
                            Chunk("data", audio)}));
    }
    builder.Add(kAfter);
    const Bytes data = builder.Build();
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t chunk = round % 3 == 0 ? 7 : 1 << 20;
    files::testing::MemoryFileSystem unused;
    const Scanned legacy = Scan(data, ScanRule::Legacy, chunk, round % 2 == 0);
    const Scanned thorough = Scan(data, ScanRule::Thorough, chunk, round % 2 == 0);
    ASSERT_EQ(legacy.offsets.size(), static_cast<std::size_t>(waves));
    EXPECT_EQ(thorough.offsets, legacy.offsets);
    for (std::size_t i = 0; i < legacy.lines.size(); ++i) {
      // "Wav00001.WAV @13 444" against "Wav00001.WAV @13 444 declared found".
      EXPECT_EQ(thorough.lines[i], legacy.lines[i] + " declared found");
    }
    for (const auto& [name, bytes] : thorough.files) {
      const std::size_t i = std::stoul(name.substr(3, 5)) - 1;
      EXPECT_EQ(bytes, Slice(data, legacy.offsets[i], std::int64_t(bytes.size()))) << name;
    }
  }
}

// Noise made of the tags' own letters hides nothing from the thorough scan: a
// wave planted at any offset, whatever its alignment, is found there.
TEST(ThoroughScan, FindsEveryPlantedWaveInNoiseOfTagLetters) {
  std::mt19937 random(99);
  const std::string letters = "RIFXBW64RRFF";
  for (int round = 0; round < 40; ++round) {
    Bytes data(2000 + random() % 3000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(letters[random() % letters.size()]);
    std::vector<std::int64_t> planted;
    std::size_t at = random() % 40;
    while (at + 200 < data.size()) {
      const Bytes wave = Pcm(10 + random() % 60, static_cast<std::uint8_t>(round));
      std::copy(wave.begin(), wave.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
      planted.push_back(static_cast<std::int64_t>(at));
      at += wave.size() + random() % 300;
    }
    const Scanned thorough = Scan(data, ScanRule::Thorough, round % 2 == 0 ? 7 : 1 << 20,
                                  round % 3 == 0, round % 4 == 0 ? 2 : 1);
    EXPECT_EQ(thorough.offsets, planted) << "round " << round;
  }
}

// The bytes of a vector, for the legacy rule on its own.
class VectorBytes final : public engine::ByteSource {
 public:
  explicit VectorBytes(const Bytes& bytes) : bytes_(bytes) {}
  std::int64_t Length() const override { return std::int64_t(bytes_.size()); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    return {bytes_.data() + offset, count};
  }
  std::int64_t NextFamilyTag(std::int64_t) override { return Length(); }

 private:
  const Bytes& bytes_;
};

// The rule worked out from the "RIFF" tags finds exactly what the legacy scan
// finds, on data dense with 0x52, tag misses and headers of every size.
TEST(LegacyRule, FindsWhatTheLegacyScanFinds) {
  std::mt19937 random(7);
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
    engine::LegacyRule rule(std::int64_t(data.size()));
    std::vector<std::int64_t> worked;
    for (std::size_t at = 0; at + 4 <= data.size(); ++at) {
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

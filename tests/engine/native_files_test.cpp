// The scan on the machine's own file system: where the output name meets
// files, links and folders that already stand there, and data past 4 GiB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/extract_waves.h"
#include "engine/scan_format.h"
#include "files/testing/fault_file_system.h"
#include "support/platform.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;

class NativeScan : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(dir_ / "out");
    data_ = DataBuilder().Fill(3).Add(Wave(300)).Fill(40).Build();
    WriteBytes(dir_ / "data.bin", data_);
  }

  // The search variant on data.bin into out/; returns the transcript.
  std::string Run(const std::string& source, const std::string& outDir,
                  const std::string& prefix = "Wav") {
    Transcript transcript;
    RecordingHost host(transcript);
    engine::ExtractWaves(files::NativeFileSystem(), source, outDir, prefix, host);
    return transcript.Text();
  }

  Bytes TheWave() const { return Bytes(data_.begin() + 3, data_.begin() + 3 + 308); }

  TempDir dir_;
  Bytes data_;
};

TEST_F(NativeScan, WritesTheWaveByteForByte) {
  std::string transcript = Run(dir_ / "data.bin", dir_ / "out");
  EXPECT_EQ(transcript.find("MsgBox"), std::string::npos);
  EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"Wav00001.WAV"});
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), TheWave());
}

// Native files gather the chunks of long bodies into larger writes; the bytes
// must be those of the data, and a size running past the end still ends in zeros.
TEST_F(NativeScan, LongBodiesGatheredAndPaddedWithZeros) {
  const Bytes big = Wave(2300007, 5);
  Bytes data = DataBuilder().Fill(5).Add(big).Add(RiffHeader(70000)).Fill(65000, 3).Build();
  WriteBytes(dir_ / "long.bin", data);
  std::string transcript = Run(dir_ / "long.bin", dir_ / "out");
  EXPECT_EQ(transcript.find("MsgBox"), std::string::npos);

  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), big);
  Bytes padded(data.begin() + 5 + static_cast<std::ptrdiff_t>(big.size()), data.end());
  padded.resize(70000 + 8, 0);
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00002.WAV"), padded);
}

// A data file that another program cuts short during the scan is an access
// error, not zeros in place of what it held: the wave across the cut keeps
// what was written before (the threads searching ahead may have met the cut
// first), and the scan ends there. It used to run on to
// the end it started with, padding that wave with zeros and saying nothing.
// Windows refuses to cut a mapped file short.
TEST_F(NativeScan, DataFileCutShortDuringTheScan) {
  const Bytes first = Wave(300, 2);
  const Bytes across = Wave(100000, 3);
  const Bytes gone = Wave(5000, 4);
  Bytes data = DataBuilder()
                   .Add(first)
                   .Fill(200000 - first.size(), 1)
                   .Add(across)
                   .Fill(300000, 1)
                   .Add(gone)
                   .Fill(100000, 1)
                   .Build();
  const std::size_t cut = 250000;
  WriteBytes(dir_ / "cut.bin", data);
  Transcript transcript;
  RecordingHost host(transcript);
  bool refused = false;
  host.OnEvents([&](int step) {
    if (step != 2) return;  // copying the first wave
    std::error_code error;
    fs::resize_file(dir_ / "cut.bin", cut, error);
    refused = static_cast<bool>(error);
  });
  engine::ExtractWaves(files::NativeFileSystem(), dir_ / "cut.bin", dir_ / "out", "Wav", host);

  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), first);
#ifdef _WIN32
  ASSERT_TRUE(refused);
  EXPECT_EQ(transcript.Text().find("MsgBox"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00002.WAV"), across);
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00003.WAV"), gone);
#else
  ASSERT_FALSE(refused);
  const std::string text = transcript.Text();
  EXPECT_EQ(text.substr(text.find("Label1 ← 2")),
            "Label1 ← 2... Wav00002.WAV\nevents\nevents\nevents\nevents\n"
            "MsgBox ファイルアクセスエラーです。\n");
  EXPECT_EQ(ListFolder(dir_ / "out"), (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  const Bytes written = ReadBytes(dir_ / "out/Wav00002.WAV");
  const auto kept = static_cast<std::ptrdiff_t>(std::min(written.size(), cut - 200000));
  ASSERT_LT(written.size(), across.size());
  ASSERT_GE(written.size(), 15u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + kept),
            Bytes(across.begin(), across.begin() + kept));
#endif
}

// Whatever stands under the output name, the data file is never what goes.
TEST_F(NativeScan, OutputNamingTheDataFileIsAnAccessErrorAndDeletesNothing) {
  struct Row {
    const char* label;
    std::function<std::string(const TempDir&)> place;  // returns the data file's path
  };
  const Row rows[] = {
      {"the data file itself",
       [](const TempDir& dir) {
         fs::rename(dir / "data.bin", dir / "out/Wav00001.WAV");
         return dir / "out/Wav00001.WAV";
       }},
      {"a hard link to the data file",
       [](const TempDir& dir) {
         fs::create_hard_link(dir / "data.bin", dir / "out/Wav00001.WAV");
         return dir / "data.bin";
       }},
      {"the data file spelt through its folder's parent",
       [](const TempDir& dir) {
         fs::rename(dir / "data.bin", dir / "out/Wav00001.WAV");
         return dir / "out/../out/./Wav00001.WAV";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(dir_ / "out");
    MakeFolder(dir_ / "out");
    WriteBytes(dir_ / "data.bin", data_);
    std::string source = row.place(dir_);
    std::string transcript = Run(source, dir_ / "out");
    EXPECT_NE(transcript.find("Label1 ← 1... Wav00001.WAV\nMsgBox ファイルアクセスエラーです。\n"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(ReadBytes(source), data_);
  }
}

TEST_F(NativeScan, PlantedLinkIsRemovedNotFollowed) {
  if (kOnWindows) GTEST_SKIP() << "symbolic links cannot be made there";
  WriteBytes(dir_ / "victim", Text("keep me"));
  fs::create_symlink(dir_ / "victim", dir_ / "out/Wav00001.WAV");
  Run(dir_ / "data.bin", dir_ / "out");
  EXPECT_EQ(ReadBytes(dir_ / "victim"), Text("keep me"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "out/Wav00001.WAV"));
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), TheWave());
}

TEST_F(NativeScan, DanglingLinkAndHiddenOlderFileAreReplaced) {
  if (kOnWindows) GTEST_SKIP() << "symbolic links cannot be made there";
  fs::create_symlink(dir_ / "nowhere", dir_ / "out/Wav00001.WAV");
  Run(dir_ / "data.bin", dir_ / "out");
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), TheWave());

  WriteBytes(dir_ / "out/.w00001.WAV", Filler(1000, 1));
  Run(dir_ / "data.bin", dir_ / "out", ".w");
  EXPECT_EQ(ReadBytes(dir_ / "out/.w00001.WAV"), TheWave());
}

TEST_F(NativeScan, FolderOfTheOutputNameIsLeftAloneAndTheOpenFails) {
  MakeFolder(dir_ / "out/Wav00001.WAV/inside");
  std::string transcript = Run(dir_ / "data.bin", dir_ / "out");
  EXPECT_NE(transcript.find(
                "Label1 ← 1... Wav00001.WAV\nMsgBox 書き込み先ファイルがオープンできません。\n"),
            std::string::npos)
      << transcript;
  EXPECT_TRUE(fs::is_directory(dir_ / "out/Wav00001.WAV/inside"));
}

TEST_F(NativeScan, MissingOutputFolderFailsInTheWriteOpenRegion) {
  std::string transcript = Run(dir_ / "data.bin", dir_ / "no-such-folder");
  EXPECT_NE(transcript.find("MsgBox 書き込み先ファイルがオープンできません。\n"),
            std::string::npos);
}

TEST_F(NativeScan, MissingDataFileThrowsToTheCaller) {
  Transcript transcript;
  RecordingHost host(transcript);
  EXPECT_THROW(
      engine::ExtractWaves(files::NativeFileSystem(), dir_ / "gone", dir_ / "out", "Wav", host),
      files::FileError);
  EXPECT_TRUE(transcript.Lines().empty());
}

// Every pair of one of as and one of bs.
template <class A, class B, std::size_t kBs>
std::vector<std::pair<A, B>> Cross(std::initializer_list<A> as, const B (&bs)[kBs]) {
  std::vector<std::pair<A, B>> pairs;
  for (const A& a : as) {
    for (const B& b : bs) pairs.emplace_back(a, b);
  }
  return pairs;
}

// Waves are written ahead, several at once, when there are threads to spare:
// whatever stands in the output folder, wherever the stop comes, the host
// hears what a run on one thread hears and the folder ends up the same. On a
// medium that keeps up, that is: a wait on the medium that lasts gives the
// host steps of its own, and on a busy machine any wait may last, so the
// files here say that they never keep the scan waiting.
TEST_F(NativeScan, WavesWrittenAheadEndAsThoseCopiedHere) {
  DataBuilder builder;
  for (std::uint32_t i = 0; i < 24; ++i) {
    builder.Fill(37 * i + 3, 1).Add(PcmWave(1, 8000, 16, 200 + 3000 * i, 2));
  }
  builder.Add(PcmWave(2, 44100, 16, 1 << 21, 3)).Fill(5000, 1);
  builder.Add(RiffHeader(90000));  // the legacy rule pads it
  WriteBytes(dir_ / "many.bin", builder.Build());

  struct Case {
    const char* name;
    std::function<void(const std::string& out)> prepare;
    engine::Clobber clobber = engine::Clobber::Replace;
    int stopAtEvents = 0;
  };
  const Case cases[] = {
      {"an empty folder", [](const std::string&) {}},
      {"older files replaced",
       [](const std::string& out) {
         WriteBytes(out + "/Wav00002.WAV", Filler(70000, 9));
         WriteBytes(out + "/Wav00020.WAV", Filler(10, 9));
       }},
      {"a folder in the way", [](const std::string& out) { MakeFolder(out + "/Wav00007.WAV/x"); }},
      {"an older file kept", [](const std::string& out) { WriteBytes(out + "/Wav00005.WAV", {}); },
       engine::Clobber::Keep},
      {"stopped early", [](const std::string&) {}, engine::Clobber::Replace, 3},
      {"stopped late", [](const std::string&) {}, engine::Clobber::Replace, 40},
  };
  for (const auto& [rule, c] :
       Cross({engine::ScanRule::Legacy, engine::ScanRule::Thorough}, cases)) {
    SCOPED_TRACE(std::string(c.name) + (rule == engine::ScanRule::Thorough ? ", thorough" : ""));
    std::map<std::string, Bytes> folders[2];
    std::string transcripts[2];
    for (int run = 0; run < 2; ++run) {
      const std::string out = dir_ / "out";
      fs::remove_all(out);
      MakeFolder(out);
      c.prepare(out);
      Transcript transcript;
      RecordingHost host(transcript);
      if (c.stopAtEvents > 0) host.PressStopAtEvents(c.stopAtEvents);
      engine::ScanOptions options;
      options.clobber = c.clobber;
      options.rule = rule;
      options.threads = run == 0 ? 1 : 4;
      options.searchWindowBytes = 4096;  // the planner's windows end inside waves
      files::testing::FaultPlan keepsUp;
      keepsUp.neverWaits = true;
      files::testing::FaultFileSystem native(files::NativeFileSystem(), keepsUp);
      engine::ExtractWaves(native, dir_ / "many.bin", out, "Wav", host, options);
      transcripts[run] = transcript.Text();
      for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        folders[run][name] =
            entry.is_directory() ? Text("folder") : ReadBytes(entry.path().string());
      }
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_EQ(folders[1], folders[0]);
    EXPECT_FALSE(folders[0].empty());
  }
}

// Positions are 64-bit: a wave past 4 GiB in a sparse file is found and copied.
TEST_F(NativeScan, WavePastFourGibibytesInASparseFile) {
  const std::int64_t start = (std::int64_t{1} << 32) + 1001;
  const std::int64_t length = start + 400;
  Bytes wave = Wave(300);
  {
    std::string path = dir_ / "big.bin";
    WriteBytes(path, {});
    fs::resize_file(path, static_cast<std::uintmax_t>(length));
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::fseeko(file, start, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(wave.data(), 1, wave.size(), file), wave.size());
    std::fclose(file);
  }
  Transcript transcript;
  RecordingHost host(transcript);
  engine::ScanOptions options;
  options.sink = &host;
  std::int16_t waveCount = 0;
  bool endOfData = engine::ExtractWaves(files::NativeFileSystem(), dir_ / "big.bin", dir_ / "out",
                                        "Wave", waveCount, host, options);
  EXPECT_TRUE(endOfData);
  EXPECT_EQ(ReadBytes(dir_ / "out/Wave00001.WAV"), wave);
  // The percentage shown right after the wave uses the a of its block.
  std::int64_t a = start / 8 * 8 + 9;
  std::string expected = "wave 1 at " + std::to_string(start) +
                         " size 300 lead 256 → Wave00001.WAV\n" + "Label2 ← " +
                         engine::FormatPercentage(a, length) + "\n";
  EXPECT_NE(transcript.Text().find(expected), std::string::npos);
  EXPECT_EQ(transcript.Lines().back(), "abort ← true");
}

}  // namespace
}  // namespace tavrolin::testing

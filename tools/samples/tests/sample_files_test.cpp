/*
 * Checks the generated samples and their manifests in memory, and the extraction of waves on disk.
 * Make runs WriteSample into a VectorSink and returns the bytes, the manifest and its text.
 * CheckWave then reads waves back with little-endian readers defined here, so the generator's own
 * code does not vouch for its output. The fixture writes a new demo file for each test;
 * ExtractExpected fills an output folder from it, and CheckExtraction compares that folder with
 * the data and the manifest.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "samples/sample_files.h"

namespace tavrolin::samples {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::vector<std::uint8_t> bytes;
  Manifest manifest;
  std::string manifestText;
};

// The bytes are moved out once WriteSample has returned, when Layout::Finish has passed the last
// of them to the sink.
Sample Make(const SampleOptions& options) {
  VectorSink sink;
  Sample sample;
  sample.manifest = WriteSample(options, sink);
  sample.bytes = std::move(sink.bytes);
  std::ostringstream text;
  WriteManifest(sample.manifest, text);
  sample.manifestText = text.str();
  return sample;
}

// Even 20 waves of the largest size come to 320 KiB, within the half of 1 MiB that WriteBench
// allows, so no seed makes these options fail. Nonzero size and maxWave also avoid the much larger
// defaults.
SampleOptions Small(SampleKind kind) {
  SampleOptions options;
  options.kind = kind;
  options.size = 1 << 20;
  options.waveCount = 20;
  options.minWave = 1024;
  options.maxWave = 16 << 10;
  return options;
}

const SampleOptions kDemo{};

// 64-bit FNV-1a: the xor comes before the multiplication, and the product is meant to wrap modulo
// 2^64. The pinned values below depend on both.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : bytes) {
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash;
}

// The top byte is widened to unsigned before its shift, since as an int a value of 0x80 or more
// would reach the sign bit. The range is not checked: at + 3 must lie inside bytes.
std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t Little16(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Gives false near the end of the data instead of comparing past it.
bool TagAt(const std::vector<std::uint8_t>& bytes, std::uint64_t at, const char* tag) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

struct PcmFacts {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

// Walks the wave's chunks as any WAV reader would; fails the test where the
// wave at entry is not a plain PCM RIFF/WAVE file of the manifest's size.
PcmFacts CheckWave(const std::vector<std::uint8_t>& data, const ManifestEntry& entry) {
  SCOPED_TRACE(entry.description);
  PcmFacts facts;
  const std::uint64_t at = entry.offset;
  EXPECT_TRUE(TagAt(data, at, "RIFF"));
  EXPECT_TRUE(TagAt(data, at + 8, "WAVE"));
  // The RIFF size leaves out the tag and the size field, hence the 8. The 64-bit operand keeps the
  // sum from wrapping.
  EXPECT_EQ(Little32(data, at + 4) + std::uint64_t{8}, entry.size);
  EXPECT_LE(at + entry.stored, data.size());
  bool sawData = false;
  // The walk stays within the stored bytes while lengths are compared with the full entry.size, so
  // a wave cut off by the end of the file can pass too. Other chunks, such as LIST, are stepped
  // over by their length.
  for (std::uint64_t chunk = at + 12; chunk + 8 <= at + entry.stored;) {
    const std::uint32_t length = Little32(data, chunk + 4);
    if (TagAt(data, chunk, "fmt ")) {
      EXPECT_EQ(Little16(data, chunk + 8), 1) << "PCM";
      facts.channels = Little16(data, chunk + 10);
      facts.rate = Little32(data, chunk + 12);
      facts.bits = Little16(data, chunk + 22);
      // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes a frame.
      const std::uint32_t blockAlign = facts.channels * facts.bits / 8u;
      EXPECT_EQ(Little16(data, chunk + 20), blockAlign);
      EXPECT_EQ(Little32(data, chunk + 16), facts.rate * blockAlign);
    } else if (TagAt(data, chunk, "data")) {
      EXPECT_NE(facts.channels, 0) << "fmt before data";
      EXPECT_EQ(chunk + 8 + length, at + entry.size) << "data runs to the end of the RIFF chunk";
      sawData = true;
      break;
    }
    // An odd chunk is followed by a pad byte that its length does not count: a length of 5 moves
    // on by 8 + 5 + 1 = 14.
    chunk += 8 + length + length % 2;
  }
  EXPECT_TRUE(sawData);
  return facts;
}

TEST(SampleFiles, SameOptionsGiveTheSameBytes) {
  const struct {
    const char* label;
    SampleOptions options;
  } cases[] = {
      {"demo", kDemo},
      {"random", Small(SampleKind::Random)},
      {"zeros", Small(SampleKind::Zeros)},
      {"dense", Small(SampleKind::Dense)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    const Sample first = Make(row.options);
    const Sample second = Make(row.options);
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(first.manifestText, second.manifestText);
    SampleOptions reseeded = row.options;
    // Zero junk is the same for any seed, so in the zeros file the difference comes from the gaps
    // and from the sizes and samples of the waves.
    reseeded.seed = 2;
    EXPECT_NE(Make(reseeded).bytes, first.bytes);
  }
}

// Cached benchmark files are reused while the generator's version stands; a
// change of these bytes must come with a new kGeneratorVersion.
TEST(SampleFiles, BytesArePinnedToTheGeneratorVersion) {
  EXPECT_EQ(kGeneratorVersion, 1);
  // The demo covers the hand-placed items and Dense the random false headers, so a random draw
  // added or moved in either path changes a hash.
  EXPECT_EQ(Fnv1a(Make(kDemo).bytes), 15454052896037368674u);
  EXPECT_EQ(Fnv1a(Make(Small(SampleKind::Dense)).bytes), 13192712297225818769u);
}

TEST(SampleFiles, DemoWavesAreWellFormedAndCoverTheFormats) {
  const Sample demo = Make(kDemo);
  EXPECT_EQ(demo.manifest.size, demo.bytes.size());
  std::set<std::uint16_t> channels, bits;
  std::set<std::uint32_t> rates;
  int found = 0, missed = 0, traps = 0, truncated = 0;
  for (const ManifestEntry& entry : demo.manifest.entries) {
    if (entry.role == EntryRole::Trap) {
      ++traps;
      continue;
    }
    // Missed waves are checked as well: they are valid files that the scan's rules pass over, not
    // damaged ones. The format sets below take in found waves alone.
    const PcmFacts facts = CheckWave(demo.bytes, entry);
    if (entry.role == EntryRole::Missed) {
      ++missed;
      continue;
    }
    ++found;
    channels.insert(facts.channels);
    bits.insert(facts.bits);
    rates.insert(facts.rate);
    if (entry.stored < entry.size) {
      ++truncated;
      EXPECT_EQ(entry.offset + entry.stored, demo.bytes.size())
          << "only the last wave runs past the end";
    }
  }
  EXPECT_EQ(channels, (std::set<std::uint16_t>{1, 2}));
  EXPECT_EQ(bits, (std::set<std::uint16_t>{8, 16}));
  EXPECT_EQ(rates, (std::set<std::uint32_t>{22050, 44100}));
  // WriteDemo places 7 found waves, 3 missed ones and 3 traps, so these lower bounds leave some
  // room to change it.
  EXPECT_GE(found, 5);
  EXPECT_GE(missed, 2);
  EXPECT_GE(traps, 2);
  EXPECT_EQ(truncated, 1);
}

TEST(SampleFiles, BenchmarkFilesHoldTheirWavesAtTheGivenSize) {
  for (SampleKind kind : {SampleKind::Random, SampleKind::Zeros, SampleKind::Dense}) {
    SCOPED_TRACE(KindName(kind));
    const SampleOptions options = Small(kind);
    const Sample sample = Make(options);
    ASSERT_EQ(sample.bytes.size(), options.size);
    const std::vector<ManifestEntry> waves = sample.manifest.Found();
    ASSERT_EQ(waves.size(), static_cast<std::size_t>(options.waveCount));
    std::uint64_t end = 0;
    int unaligned = 0;
    for (const ManifestEntry& wave : waves) {
      CheckWave(sample.bytes, wave);
      EXPECT_GE(wave.offset, end) << "waves do not overlap";
      // Rounding to whole frames of 4 bytes can take up to 3 bytes off the wanted size, which the
      // 4 allows for.
      EXPECT_GE(wave.size + 4, options.minWave);
      EXPECT_LE(wave.size, options.maxWave);
      EXPECT_EQ(wave.stored, wave.size);
      end = wave.offset + wave.size;
      unaligned += wave.offset % 8 != 0;
    }
    // Random gaps should put about 7 waves in 8 off a multiple of 8; more than 10 of the 20 must
    // be, so that a scan of aligned offsets alone could not find them all.
    EXPECT_GT(unaligned, options.waveCount / 2);
    EXPECT_LT(end + 20, sample.bytes.size());
  }
}

TEST(SampleFiles, DenseFileIsAQuarterStartBytesWithFalseHeaders) {
  const Sample dense = Make(Small(SampleKind::Dense));
  const auto starts = std::count(dense.bytes.begin(), dense.bytes.end(), std::uint8_t{0x52});
  const double share = static_cast<double>(starts) / static_cast<double>(dense.bytes.size());
  // Dense junk has about 25.3% start bytes, and the waves, at most 320 KiB of the 1 MiB, thin that
  // out. The bounds leave room for both.
  EXPECT_GT(share, 0.18);
  EXPECT_LT(share, 0.30);
  // At least 700 KiB of junk in runs averaging about 1 KiB gives several hundred false headers,
  // about two thirds of them near misses.
  EXPECT_GT(dense.manifest.nearMisses, 100u);
  EXPECT_GT(dense.manifest.falseHeaders, 50u);
}

TEST(SampleFiles, WavesThatDoNotFitAreRefused) {
  SampleOptions options = Small(SampleKind::Random);
  // Half of 64 KiB is 32 KiB, while 20 waves averaging some 8.5 KiB need about 170 KiB. WriteBench
  // throws before it writes a byte.
  options.size = 64 << 10;
  EXPECT_THROW(Make(options), std::invalid_argument);
}

TEST(Manifest, ReadsBackWhatItWrote) {
  const Sample demo = Make(kDemo);
  std::istringstream in(demo.manifestText);
  const Manifest read = ReadManifest(in);
  std::ostringstream again;
  WriteManifest(read, again);
  // Comparing the text written twice covers the fields that the format holds, with no need to
  // compare manifests directly.
  EXPECT_EQ(again.str(), demo.manifestText);

  // The first line is complete, so the exception has to come from the "found" row, which lacks its
  // numbers.
  std::istringstream broken(
      "kind\tdemo\tsize\t1\tseed\t1\tnear-misses\t0\tfalse-headers\t0\nfound\tx\n");
  EXPECT_THROW(ReadManifest(broken), std::runtime_error);
}

class CheckExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id too: other runs of this test may share the machine's temporary folder.
    root_ =
        fs::path(::testing::TempDir()) /
        ("samples-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const Sample demo = Make(kDemo);
    manifest_ = demo.manifest;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test reads it.
    std::ofstream(Data(), std::ios::binary)
        .write(reinterpret_cast<const char*>(demo.bytes.data()),
               static_cast<std::streamsize>(demo.bytes.size()));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Data() const { return (root_ / "sample.bin").string(); }
  std::string Out() const { return (root_ / "out").string(); }

  fs::path root_;
  Manifest manifest_;
};

TEST_F(CheckExtractionTest, FindsEveryKindOfDifference) {
  const struct {
    const char* label;
    std::function<void(const fs::path& out)> change;
    const char* problem;  // empty: no problem expected
  } cases[] = {
      {"as extracted", [](const fs::path&) {}, ""},
      {"a file missing", [](const fs::path& out) { fs::remove(out / "Wav00002.WAV"); },
       "Wav00002.WAV: missing"},
      {"a file too short", [](const fs::path& out) { fs::resize_file(out / "Wav00003.WAV", 100); },
       "Wav00003.WAV: 100 bytes"},
      {"one byte changed",
       [](const fs::path& out) {
         // Opening for both reading and writing keeps the rest of the file; output mode alone
         // would empty it.
         std::fstream file(out / "Wav00001.WAV", std::ios::binary | std::ios::in | std::ios::out);
         // Byte 50 lies past the 44 header bytes, among the samples, so the size stays right and
         // only the content differs. The byte there must not already be 0x7f.
         file.seekp(50);
         file.put('\x7f');
       },
       "Wav00001.WAV: differs"},
      {"an extra file", [](const fs::path& out) { std::ofstream(out / "Wav00099.WAV") << "x"; },
       "Wav00099.WAV: not a wave"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // Extracting again for each row keeps one row's change out of the next, which is why exactly
    // one problem is expected.
    fs::remove_all(Out());
    ExtractExpected(manifest_, Data(), Out(), "Wav");
    row.change(Out());
    const std::vector<std::string> problems = CheckExtraction(manifest_, Data(), Out(), "Wav");
    if (std::string(row.problem).empty()) {
      // The message is built only when the check fails, and then problems is not empty, so front()
      // is valid.
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      ASSERT_EQ(problems.size(), 1u);
      // With position 0, rfind can match at the start alone, so this tests for a prefix and the
      // message may go on after it.
      EXPECT_EQ(problems[0].rfind(row.problem, 0), 0u) << problems[0];
    }
  }
}

TEST_F(CheckExtractionTest, PadsAWaveThatRunsPastTheEndWithZeros) {
  ExtractExpected(manifest_, Data(), Out(), "Wav");
  const std::vector<ManifestEntry> found = manifest_.Found();
  const ManifestEntry& last = found.back();
  ASSERT_LT(last.stored, last.size);
  // File numbers start at 1, so the count of found waves is also the number of the last file.
  std::ifstream file(fs::path(Out()) / WaveFileName("Wav", static_cast<int>(found.size())),
                     std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  // Must stop the test on a mismatch, since the range below starts at last.stored and needs that
  // many bytes.
  ASSERT_EQ(bytes.size(), last.size);
  EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(last.stored), bytes.end(),
                          [](std::uint8_t byte) { return byte == 0; }));
}

}  // namespace
}  // namespace tavrolin::samples

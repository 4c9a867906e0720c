// The engine against the literal model: the same transcript, the same files,
// the same result, for traps of the pass rule read through every buffer size.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scan_harness.h"

namespace tavrolin::testing {
namespace {

using engine::OutputMode;

struct Trap {
  const char* label;
  Bytes data;
};

// Puts part into data at offset, growing it if needed.
Bytes Overwrite(Bytes data, std::size_t offset, const Bytes& part) {
  if (data.size() < offset + part.size()) data.resize(offset + part.size());
  std::copy(part.begin(), part.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return data;
}

std::vector<Trap> Traps() {
  const Bytes tail = Filler(40);
  std::vector<Trap> traps = {
      {"a 30-byte file that is one wave", Wave(22)},
      {"a 29-byte file that is one wave yields nothing", Wave(21)},
      {"an empty file", {}},
      {"R at block index 7, the header across the border", Concat({Filler(7), Wave(100), tail})},
      {"RRIFF at a block start loses the wave", Concat({Text("R"), Wave(100), tail})},
      {"R then RIFF at index 6 loses the wave", Concat({Filler(6), Text("R"), Wave(100), tail})},
      {"a tag miss resumes at a+3, where a wave starts",
       Concat(
           {RiffHeader(50, "WAVRIFF"), Bytes{48, 0, 0, 0}, Text("WAVEfmt"), Filler(41, 1), tail})},
      {"a tag miss skips a wave at a", Concat({RiffHeader(50, ""), Wave(60), tail})},
      {"back-to-back waves", Concat({Wave(40, 1), Wave(50, 2), Wave(7, 3), Wave(33, 4), tail})},
      {"a header inside a wave is not found", Concat({Overwrite(Wave(200), 40, Wave(30)), tail})},
      {"a body of 30000 bytes", Concat({Filler(3), Wave(30007), tail})},
      {"a body of 60000 bytes", Concat({Filler(5), Wave(60007), tail})},
      {"a body of 65000 bytes", Concat({Filler(13), Wave(65007), tail})},
      {"a size past the end pads with zeros", Concat({Filler(9), RiffHeader(5000), Filler(30, 7)})},
      {"a long size past the end: copied chunks, then padding",
       Concat({Filler(11), RiffHeader(70000), Filler(65000, 3)})},
      {"a body over a megabyte, written in more than one gathered write",
       Concat({Filler(2), Wave(2300007), Wave(40), tail})},
      {"size 0", Concat({RiffHeader(0), tail})},
      {"size 7", Concat({RiffHeader(7), tail})},
      {"size 8", Concat({RiffHeader(8), Text("x"), tail})},
      {"size -1", Concat({RiffHeader(-1), tail})},
      {"the smallest size", Concat({RiffHeader(std::numeric_limits<std::int32_t>::min()), tail})},
      {"size 7 then a wave right after the header", Concat({RiffHeader(7), Wave(30), tail})},
      {"a wave in the last examined block", Concat({Filler(8), Wave(14), Filler(14)})},
      {"a wave in the first block not examined", Concat({Filler(16), Wave(14), Filler(6)})},
      {"partial tags", Concat({Text("RIF"), Text("RIFFRIF"), RiffHeader(9, "WAVEfm"),
                               Text("RIFRRRR"), RiffHeader(30, "waveFMT"), Wave(25), tail})},
  };
  // Refreshes fall every 10001 passes: plain zeros, then R bytes on and next
  // to the refresh passes, then a wave that restarts the cadence.
  traps.push_back({"refreshes over zeros", Filler(200000)});
  // The end pass is pass 10001 (a refresh) for lengths 80030 to 80037, not for 80038.
  traps.push_back({"the end pass refreshes, shortest", Filler(80030)});
  traps.push_back({"the end pass refreshes, longest", Filler(80037)});
  traps.push_back({"the end pass just after a refresh", Filler(80038)});
  traps.push_back({"the end pass just before a refresh", Filler(80029)});
  {
    Bytes data = Filler(250000);
    for (std::size_t pass : {10000, 10001, 10002, 20002, 20003}) data[pass * 8 + pass % 8] = 0x52;
    data = Overwrite(data, 123457, Wave(70000));
    traps.push_back({"refreshes around R bytes and a wave", data});
  }
  {
    // False Rs count down to the refresh like any pass; a miscount adds up.
    Bytes data = Filler(200000, 1);
    for (std::size_t at = 0; at < data.size(); at += 3) data[at] = 0x52;
    traps.push_back({"false Rs in every block over many refreshes", data});
  }
  // With 29-byte reads (the second one from offset 8) this header ends on the last byte read.
  traps.push_back({"R at index 7 of the third block", Concat({Filler(23), Wave(100), tail})});
  return traps;
}

struct Mode {
  const char* label;
  Variant variant;
  OutputMode output;
};

constexpr Mode kModes[] = {
    {"search", Variant::Search, OutputMode::Write},
    {"batch", Variant::Batch, OutputMode::Write},
    {"list", Variant::Search, OutputMode::ListOnly},
};

// No workers, one, and the machine's default.
constexpr int kThreadCounts[] = {1, 2, 0};

// The engine at every thread count against one run of the model.
void ExpectSame(ScanCase scanCase, const std::string& label) {
  ScanOutcome expected = RunScan(Implementation::Reference, scanCase);
  EXPECT_EQ(expected.openFiles, 0);
  for (int threads : kThreadCounts) {
    scanCase.threads = threads;
    ScanOutcome actual = RunScan(Implementation::Engine, scanCase);
    SCOPED_TRACE(label + ", threads " + std::to_string(threads));
    EXPECT_EQ(actual.transcript, expected.transcript);
    EXPECT_EQ(actual.files, expected.files);
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_EQ(actual.waveCount, expected.waveCount);
    EXPECT_EQ(actual.openFiles, 0);
    if (!scanCase.mapped) break;  // threads search mapped files only
  }
}

TEST(Differential, TrapsAtEveryReadSize) {
  for (const Trap& trap : Traps()) {
    // Reads of 1 to 22 bytes all fill 22: a block and the header behind it.
    // 0: mapped, searched in small windows (of 13 bytes on small files: one
    // candidate each, so that a window holding more is finished by the scan)
    // or in windows of 4096.
    const std::size_t small = trap.data.size() < 20000 ? 13 : 499;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                              std::size_t{23}, std::size_t{29}, std::size_t{30}, std::size_t{31},
                              std::size_t{4096}, trap.data.size() + 1, std::size_t{0}}) {
      for (std::size_t window : {small, std::size_t{4096}}) {
        if (chunk != 0 && window != 4096) continue;
        for (const Mode& mode : kModes) {
          ScanCase scanCase;
          scanCase.data = trap.data;
          scanCase.variant = mode.variant;
          scanCase.output = mode.output;
          scanCase.readChunkBytes = chunk == 0 ? 4096 : chunk;
          scanCase.mapped = chunk == 0;
          scanCase.searchWindowBytes = window;
          scanCase.waveCount = 5;
          ExpectSame(scanCase, std::string(trap.label) + ", " + mode.label +
                                   (chunk == 0 ? ", mapped, window " + std::to_string(window)
                                               : ", chunk " + std::to_string(chunk)));
        }
      }
    }
  }
}

TEST(Differential, StopAtEachEventsStep) {
  Bytes data = Concat({Filler(100), Wave(70007), Filler(3), Wave(40), Filler(90000)});
  for (int step = 1; step <= 9; ++step) {
    ScanCase scanCase;
    scanCase.data = data;
    scanCase.variant = Variant::Batch;
    scanCase.readChunkBytes = 4096;
    scanCase.stopAtEvents = step;
    scanCase.mapped = step % 2 == 0;
    scanCase.searchWindowBytes = 1000;
    ExpectSame(scanCase, "stop at events step " + std::to_string(step));
  }
}

// Files dense in 0x52 and in near-miss tags, through random read sizes.
Bytes RandomData(std::mt19937& random) {
  std::uniform_int_distribution<int> piece(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> size(-12, 300);
  std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
  DataBuilder builder;
  while (builder.Size() < length) {
    switch (piece(random)) {
      case 0:
        builder.Add(Text("R"));
        break;
      case 1:
        builder.Add(Text("RIF"));
        break;
      case 2:
        builder.Add(Text("RIFF"));
        break;
      case 3:
        builder.Add(RiffHeader(size(random)));
        break;
      case 4:
        builder.Add(RiffHeader(size(random), "WAVEfmX"));
        break;
      case 5:
        builder.Add(Wave(size(random) & 0x7f, static_cast<std::uint8_t>(byte(random))));
        break;
      case 6:
        builder.Add(Text("RRIFF"));
        break;
      default:
        builder.Add(Bytes(1 + byte(random) % 16, static_cast<std::uint8_t>(byte(random))));
    }
  }
  return builder.Build();
}

TEST(Differential, RandomFilesDenseInR) {
  std::mt19937 random(20240601);
  constexpr std::size_t kChunks[] = {1, 8, 23, 30, 31, 64, 4096};
  for (int round = 0; round < 400; ++round) {
    ScanCase scanCase;
    scanCase.data = RandomData(random);
    const Mode& mode = kModes[round % 3];
    scanCase.variant = mode.variant;
    scanCase.output = mode.output;
    scanCase.readChunkBytes = kChunks[round % 7];
    scanCase.mapped = round % 8 == 3;
    scanCase.searchWindowBytes = kChunks[(round / 7) % 7];
    scanCase.stopAtEvents = round % 5 == 0 ? 2 + round % 11 : 0;
    scanCase.waveCount = static_cast<std::int16_t>(round % 4 == 0 ? 32765 : 0);
    ExpectSame(scanCase, "round " + std::to_string(round));
    if (!scanCase.mapped) {
      scanCase.mapped = true;
      ExpectSame(scanCase, "round " + std::to_string(round) + ", mapped");
    }
  }
}

}  // namespace
}  // namespace tavrolin::testing

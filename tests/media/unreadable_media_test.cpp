// Reading on past damage for real: the FUSE file system of the tests fails
// reads in a range, or dies mid-scan, and a read-only loop device over its
// file is a block device that fails at the same place. Under
// --skip-unreadable every byte outside the ranges the map names must come out
// exact, the bytes inside as zeros, and the map must name the failed ranges.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "faulty_mount.h"
#include "run_program.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

constexpr std::int64_t kMebibyte = 1 << 20;
constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kBlock = 512;  // the map's blocks as ddrescuelog lists them

struct Placed {
  std::int64_t offset;
  std::int32_t riffSize;
};
// Three waves; the damage of each case falls inside, between or after them.
constexpr Placed kWaves[] = {
    {kMebibyte, 600000}, {4 * kMebibyte, 300000}, {10 * kMebibyte, 200000}};
constexpr std::int64_t kLength = 12 * kMebibyte;

Outcome RunProgram(std::vector<std::string> arguments, const TempDir& dir) {
  return testing::RunProgram(std::move(arguments), dir.Path());
}

// A read-only loop device over a file, gone with the object.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& file) {
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
      problem_ = "no usable /dev/loop-control here, so no loop device can be set up";
      return;
    }
    const std::string command = "losetup -r -f --show '" + file + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
    const int status = pipe == nullptr ? -1 : ::pclose(pipe);
    device_ = line;
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    if (status != 0 || device_.rfind("/dev/loop", 0) != 0) {
      problem_ = "losetup could not set up a loop device: " + device_;
      device_.clear();
    }
  }
  ~LoopDevice() {
    if (!device_.empty()) RunProgram({"losetup", "-d", device_}, scratch_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& Problem() const { return problem_; }
  const std::string& Device() const { return device_; }

 private:
  std::string device_;
  std::string problem_;
  TempDir scratch_;
};

// The blocks ddrescuelog lists of a map file with one status.
std::set<std::int64_t> Listed(const std::string& map, const char* status, const TempDir& dir) {
  const Outcome listed = RunProgram(
      {"ddrescuelog", "-b", std::to_string(kBlock), std::string("-l") + status, map}, dir);
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::set<std::int64_t> blocks;
  std::istringstream lines(listed.out);
  for (std::int64_t block = 0; lines >> block;) blocks.insert(block);
  return blocks;
}

class UnreadableMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    DataBuilder builder;
    std::int64_t at = 0;
    std::uint8_t seed = 3;
    for (const Placed& placed : kWaves) {
      builder.Fill(static_cast<std::size_t>(placed.offset - at), 0x11);
      builder.Add(Wave(placed.riffSize, seed++));
      at = placed.offset + placed.riffSize + 8;
    }
    builder.Fill(static_cast<std::size_t>(kLength - at), 0x22);
    data_ = builder.Build();
    WriteBytes(dir_ / "source.bin", data_);
  }

  TempDir dir_;
  Bytes data_;
};

TEST_F(UnreadableMedia, EveryByteOutsideTheMappedRangesComesOutExact) {
  if (::access("/usr/bin/ddrescuelog", X_OK) != 0 && ::access("/bin/ddrescuelog", X_OK) != 0) {
    GTEST_SKIP() << "ddrescuelog (gddrescue) is missing: scripts/bootstrap installs it";
  }
  struct Case {
    const char* label;
    MediaFaults faults;
    std::size_t waves;  // waves found
    bool largeArea;     // skipped with a growing step: untried blocks allowed
  };
  const Case cases[] = {
      {"a bad page inside a wave",
       {kMebibyte + 200 * kPage, kMebibyte + 201 * kPage, -1},
       3,
       false},
      {"a bad page between waves", {3 * kMebibyte, 3 * kMebibyte + kPage, -1}, 3, false},
      {"a bad area of 3 MiB", {5 * kMebibyte, 8 * kMebibyte, -1}, 3, true},
      {"the server gone mid-scan", {-1, -1, 6 * kMebibyte}, 2, true},
  };
  for (const Case& c : cases) {
    for (const bool device : {false, true}) {
      for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string(c.label) + (device ? ", loop device" : ", file") + ", threads " +
                     threads);
        std::filesystem::remove_all(dir_ / "out");
        MakeFolder(dir_ / "out");
        FaultyMount mount(dir_ / "source.bin", dir_ / "media", c.faults);
        if (!mount.Problem().empty()) GTEST_SKIP() << mount.Problem();
        std::optional<LoopDevice> loop;
        std::string input = mount.File();
        if (device) {
          loop.emplace(mount.File());
          if (!loop->Problem().empty()) GTEST_SKIP() << loop->Problem();
          input = loop->Device();
        }
        const std::string map = dir_ / "bad.map";
        const Outcome run = RunProgram({TAVROLIN_BINARY, "search", "--skip-unreadable", "--bad-map",
                                        map, "--threads", threads, "-o", dir_ / "out", input},
                                       dir_);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("could not be read"), std::string::npos) << run.err;

        const std::set<std::int64_t> bad = Listed(map, "-", dir_);
        const std::set<std::int64_t> untried = Listed(map, "?", dir_);
        // The ranges the map names: exactly the failed blocks, or, over a
        // large area, the failed ones tried and a few more untried.
        std::set<std::int64_t> failed;
        const std::int64_t from = c.faults.badBegin >= 0 ? c.faults.badBegin : c.faults.dieAt;
        const std::int64_t to = c.faults.badBegin >= 0 ? c.faults.badEnd : kLength;
        for (std::int64_t b = from / kBlock; b < to / kBlock; ++b) failed.insert(b);
        if (!c.largeArea) {
          EXPECT_EQ(bad, failed);
          EXPECT_TRUE(untried.empty());
        } else {
          std::set<std::int64_t> named = bad;
          named.insert(untried.begin(), untried.end());
          for (std::int64_t b : failed) ASSERT_TRUE(named.count(b)) << "block " << b;
          for (std::int64_t b : bad) {
            // The server dies at the first read reaching its end, read-ahead too.
            if (c.faults.dieAt < 0) {
              ASSERT_TRUE(failed.count(b)) << "block " << b;
            }
          }
          if (c.faults.dieAt < 0) {
            EXPECT_LE(named.size(), failed.size() + 2 * kMebibyte / kBlock);
          }
        }

        // Each output: the data's bytes at its wave, zeros where the map says.
        const std::vector<std::string> written = ListFolder(dir_ / "out");
        ASSERT_EQ(written.size(), c.waves);
        for (std::size_t i = 0; i < written.size(); ++i) {
          const Bytes output = ReadBytes((dir_ / "out") + "/" + written[i]);
          const Placed& placed = kWaves[i];
          ASSERT_EQ(output.size(), static_cast<std::size_t>(placed.riffSize) + 8);
          for (std::size_t k = 0; k < output.size(); ++k) {
            const std::int64_t at = placed.offset + static_cast<std::int64_t>(k);
            const bool lost = bad.count(at / kBlock) || untried.count(at / kBlock);
            ASSERT_EQ(output[k], lost ? 0 : data_[static_cast<std::size_t>(at)])
                << written[i] << " byte " << k;
          }
        }
      }
    }
  }
}

// The map is for trying the failed ranges again with ddrescue: an image of
// the ranges it marks readable (-m), then the others read into it, gives the
// whole medium once it reads again, and so every wave whole.
TEST_F(UnreadableMedia, DdrescueWithTheMapMakesAWholeImage) {
  if (::access("/usr/bin/ddrescue", X_OK) != 0 && ::access("/bin/ddrescue", X_OK) != 0) {
    GTEST_SKIP() << "ddrescue (gddrescue) is missing: scripts/bootstrap installs it";
  }
  const std::string map = dir_ / "bad.map";
  {
    FaultyMount mount(dir_ / "source.bin", dir_ / "media",
                      {5 * kMebibyte, 8 * kMebibyte, -1});  // a large area: untried ranges too
    if (!mount.Problem().empty()) GTEST_SKIP() << mount.Problem();
    const Outcome run = RunProgram(
        {TAVROLIN_BINARY, "list", "--skip-unreadable", "--bad-map", map, mount.File()}, dir_);
    ASSERT_EQ(run.status, 1) << run.err;
  }
  // The medium reads again: the source file stands for it.
  const std::string image = dir_ / "disc.img";
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"ddrescue", "-m", map, dir_ / "source.bin", image,
                                 dir_ / "disc.img.map"},
        std::vector<std::string>{"ddrescue", "-r1", dir_ / "source.bin", image, map}}) {
    const Outcome done = RunProgram(step, dir_);
    ASSERT_EQ(done.status, 0) << done.err;
  }
  EXPECT_EQ(ReadBytes(image), data_);
  EXPECT_TRUE(Listed(map, "-", dir_).empty());
  EXPECT_TRUE(Listed(map, "?", dir_).empty());
}

// Without the option the first failure stays the access failure it was.
TEST_F(UnreadableMedia, ALoopDeviceIsReadWholeAndFailsWhereItsFileFails) {
  {
    FaultyMount mount(dir_ / "source.bin", dir_ / "media", MediaFaults{});
    if (!mount.Problem().empty()) GTEST_SKIP() << mount.Problem();
    LoopDevice loop(mount.File());
    if (!loop.Problem().empty()) GTEST_SKIP() << loop.Problem();
    const Outcome listed = RunProgram({TAVROLIN_BINARY, "list", loop.Device()}, dir_);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "tavrolin: 3 waves in " + loop.Device() + "\n");
  }
  FaultyMount mount(dir_ / "source.bin", dir_ / "media",
                    {3 * kMebibyte, 3 * kMebibyte + kPage, -1});
  LoopDevice loop(mount.File());
  if (!loop.Problem().empty()) GTEST_SKIP() << loop.Problem();
  const Outcome listed = RunProgram({TAVROLIN_BINARY, "list", loop.Device()}, dir_);
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find(loop.Device() + ": Input/output error"), std::string::npos)
      << listed.err;
}

}  // namespace
}  // namespace tavrolin::testing

namespace tavrolin::testing {
namespace {

// On a slow medium the percentage and the stop used to freeze between waves
// far apart: the scan waited for the search of data far past where it stood.
// Ctrl-C in a long gap between two waves must end the run within a second,
// through the mapped file and the read one alike. A busy machine, or a medium
// with many reads queued, can take longer to let any stopped run go: the
// bound is then what the same run takes on a file without waves, stopped
// after as long, with half as much again to spare.
TEST(SlowMedia, AStopInALongGapBetweenWavesEndsTheRunWithinASecond) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer alone takes over a second to let a stopped run's threads
  // go; the plain and ASan builds keep the bound.
  GTEST_SKIP() << "a bound in time says nothing under ThreadSanitizer";
#endif
  TempDir dir;
  const std::int64_t gap = 96 * kMebibyte;
  WriteBytes(dir / "source.bin", DataBuilder()
                                     .Add(Wave(1000, 1))
                                     .Fill(static_cast<std::size_t>(gap), 0x33)
                                     .Add(Wave(1000, 2))
                                     .Fill(4096, 0x44)
                                     .Build());
  WriteBytes(dir / "plain.bin",
             DataBuilder().Fill(static_cast<std::size_t>(gap + 6096), 0x33).Build());
  MakeFolder(dir / "out");
  MediaFaults slow;
  slow.delayMicroseconds = 20000;  // per read answer: some 6 MB/s
  // One run, stopped well into the gap (or, without waves, after as long):
  // how long Ctrl-C took to end it.
  const auto stopTime = [&](const std::vector<std::string>& how, const std::string& mountFile,
                            std::chrono::steady_clock::duration& before) {
    std::vector<std::string> arguments{TAVROLIN_BINARY, "search", "-o", dir / "out"};
    arguments.insert(arguments.end(), how.begin(), how.end());
    arguments.push_back(mountFile);
    const pid_t pid = Spawn(arguments, "/dev/null", "/dev/null");
    EXPECT_GT(pid, 0);
    // Well into the gap: the first wave is written by then.
    const auto started = std::chrono::steady_clock::now();
    if (before.count() == 0) {
      for (int i = 0; i < 400 && ListFolder(dir / "out").empty(); ++i) ::usleep(10000);
      ::usleep(500000);
      before = std::chrono::steady_clock::now() - started;
    } else {
      std::this_thread::sleep_for(before);
    }
    const Interrupted stopped = Interrupt(pid, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 130);
    std::filesystem::remove_all(dir / "out");
    MakeFolder(dir / "out");
    return stopped.took;
  };
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{}, std::vector<std::string>{"--threads", "1"},
        std::vector<std::string>{"--skip-unreadable"}}) {
    std::string label;
    for (const std::string& word : how) label += word + " ";
    SCOPED_TRACE(label);
    FaultyMount mount(dir / "source.bin", dir / "media", slow);
    if (!mount.Problem().empty()) GTEST_SKIP() << mount.Problem();
    FaultyMount plain(dir / "plain.bin", dir / "plain", slow);
    if (!plain.Problem().empty()) GTEST_SKIP() << plain.Problem();
    // One of three tries must make it. The faults this catches took 3 s and 13 s.
    std::string took;
    bool inTime = false;
    for (int attempt = 0; attempt < 3 && !inTime; ++attempt) {
      std::chrono::steady_clock::duration before{};
      const std::chrono::milliseconds time = stopTime(how, mount.File(), before);
      const std::chrono::milliseconds reference = stopTime(how, plain.File(), before);
      took += std::to_string(time.count()) + " ms (without waves " +
              std::to_string(reference.count()) + " ms) ";
      inTime =
          time < std::max<std::chrono::milliseconds>(std::chrono::seconds(1), reference * 3 / 2);
    }
    EXPECT_TRUE(inTime) << took;
  }
}

// A medium that holds each read a whole second (a disc retrying a sector): a
// stop cannot cut a read short, but it must not wait for every read of the
// piece the scan asked for either, only for the one the medium is at and the
// one the system reads ahead. Read, not mapped, so that the scan's own reads
// are all there are.
TEST(SlowMedia, AStopWaitsForTheReadInHandNotForTheWholeChunk) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a bound in time says nothing under ThreadSanitizer";
#endif
  TempDir dir;
  WriteBytes(dir / "source.bin", DataBuilder().Fill(8 * kMebibyte, 0x33).Build());
  MediaFaults slow;
  slow.delayMicroseconds = 1000000;
  FaultyMount mount(dir / "source.bin", dir / "media", slow);
  if (!mount.Problem().empty()) GTEST_SKIP() << mount.Problem();
  std::vector<std::string> arguments{TAVROLIN_BINARY, "list", "--skip-unreadable", mount.File()};
  const pid_t pid = Spawn(arguments, "/dev/null", "/dev/null");
  ASSERT_GT(pid, 0);
  // Into the first chunk of a megabyte: eight reads of the server's at least.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Interrupted stopped = Interrupt(pid, std::chrono::seconds(30));
  EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 130);
  // The fault this catches took 8 s: every read of the chunk.
  EXPECT_LT(stopped.took, std::chrono::seconds(4)) << stopped.took.count() << " ms";
}

}  // namespace
}  // namespace tavrolin::testing

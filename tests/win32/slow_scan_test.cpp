// A scan on a slow medium under Windows: a data file of the project's FUSE
// server, which holds every read back, on drive Z: (a fixed disk to Wine, so
// the file is mapped and its pages fault in slowly). tests/win32/slow-wine-test
// serves it and names it in TAVROLIN_SLOW_DATA, and filler alone, as slow, in
// TAVROLIN_SLOW_PLAIN, with an empty output folder in TAVROLIN_SLOW_OUT. While the scan's one wave
// is read, the host's events step must keep coming, and a stop must end the scan soon, not when the
// wave is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "support/recording_host.h"

namespace tavrolin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Watched {
  bool begun = false;          // what is watched for was there before the stop
  bool stopped = false;        // the stop was pressed before the scan ended
  Clock::duration longest{};   // the longest time without an events step once begun
  Clock::duration stopTook{};  // from the stop to the scan's end
};

// Scans data into out, watching from the first step at which watched (a file
// name) exists, or from the first step where it is empty; stops 1.5 s later.
Watched ScanAndStop(const std::string& data, const std::string& out, const std::string& watched) {
  files::FileSystem& fs = files::NativeFileSystem();
  Transcript transcript;
  RecordingHost host(transcript);
  Watched result;
  Clock::time_point seen{};
  Clock::time_point last{};
  Clock::time_point stopped{};
  host.OnEvents([&](int) {
    const Clock::time_point now = Clock::now();
    if (result.begun) result.longest = std::max(result.longest, now - last);
    last = now;
    if (result.stopped) return;
    if (!result.begun) {
      result.begun = watched.empty() || fs.Inspect(watched).kind != files::EntryKind::Missing;
      seen = now;
      return;
    }
    if (now - seen > milliseconds(1500)) {
      host.SetAbortRequested(true);
      result.stopped = true;
      stopped = now;
    }
  });
  engine::ScanOptions options;
  // Two threads: at eight, the reads that every thread has queued at the
  // server, which answers one at a time, take most of the second to drain.
  options.threads = 2;
  engine::ExtractWaves(fs, data, out, "Wav", host, options);
  result.stopTook = Clock::now() - stopped;
  return result;
}

long long Milliseconds(Clock::duration time) {
  return static_cast<long long>(std::chrono::duration_cast<milliseconds>(time).count());
}

// A busy machine, or a medium with reads queued from several threads, takes
// longer to let any stopped scan go: the bound is then what the same scan
// takes on a file without waves, with half as much again to spare.
TEST(SlowMedium, WhileAWaveIsReadTheHostStepsAndAStopEndsTheScanSoon) {
  const char* data = std::getenv("TAVROLIN_SLOW_DATA");
  const char* plain = std::getenv("TAVROLIN_SLOW_PLAIN");
  const char* out = std::getenv("TAVROLIN_SLOW_OUT");
  if (data == nullptr || plain == nullptr || out == nullptr) {
    GTEST_SKIP() << "run by tests/win32/slow-wine-test";
  }
  const Watched without = ScanAndStop(plain, out, "");
  ASSERT_TRUE(without.stopped);
  const Watched with = ScanAndStop(data, out, files::NativeFileSystem().Join(out, "Wav00001.WAV"));
  ASSERT_TRUE(with.begun) << "the wave was never begun";
  ASSERT_TRUE(with.stopped) << "the wave came whole too soon to be stopped";
  const Clock::duration bound =
      std::max<Clock::duration>(milliseconds(1000), without.stopTook * 3 / 2);
  EXPECT_LT(with.longest, milliseconds(1000));
  EXPECT_LT(with.stopTook, bound);
  std::printf(
      "while the wave was read: at most %lld ms without an events step; the stop took %lld ms "
      "(%lld ms on a file without waves)\n",
      Milliseconds(with.longest), Milliseconds(with.stopTook), Milliseconds(without.stopTook));
}

}  // namespace
}  // namespace tavrolin::testing

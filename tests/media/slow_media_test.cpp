// On a slow medium the scan waits for its data, and must not freeze the host
// meanwhile: while a large wave is read at a few MB/s, the status line moves
// on at least once a second and Ctrl-C ends the run within a second, through
// the mapped file, with one search thread, and through reads. A busy
// machine, or a medium with many reads queued, can take longer to let any
// stopped run go: the bound is then what the same run takes on a file
// without waves, stopped after as long, with half as much again to spare.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faulty_mount.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::int64_t kMebibyte = 1 << 20;

struct Watched {
  std::set<std::string> shown;  // the percentages drawn while the wave was read
  milliseconds stopTook{0};
  int status = -1;
};

// Runs the program with its stderr on a terminal of its own, so that it
// draws its status line; once the line names the wave, watches it for a
// while, then sends Ctrl-C and times the end. before: how long after the
// start Ctrl-C was sent; when given, it is sent that long after the start.
Watched WatchOnATerminal(std::vector<std::string> arguments, milliseconds watchFor,
                         Clock::duration& before) {
  Watched watched;
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    ADD_FAILURE() << "no terminal to be had";
    return watched;
  }
  const std::string side = ::ptsname(terminal);
  ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
  const pid_t pid = Spawn(std::move(arguments), "/dev/null", side);
  EXPECT_GT(pid, 0);

  std::string screen;
  const auto readFor = [&](milliseconds time) {
    pollfd ready{terminal, POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(time.count()));
    char bytes[4096];
    for (ssize_t got = 0; (got = ::read(terminal, bytes, sizeof bytes)) > 0;) {
      screen.append(bytes, static_cast<std::size_t>(got));
    }
  };
  const auto started = Clock::now();
  const bool given = before.count() != 0;
  while (!given && screen.find("Wav00001.WAV") == std::string::npos &&
         Clock::now() - started < std::chrono::seconds(20)) {
    readFor(milliseconds(20));
  }
  const std::size_t named = screen.find("Wav00001.WAV");
  for (const auto since = Clock::now();
       given ? Clock::now() - started < before : Clock::now() - since < watchFor;) {
    readFor(milliseconds(20));
  }
  if (!given) before = Clock::now() - started;
  if (named != std::string::npos) {
    const std::string drawn = screen.substr(named);
    const std::regex percentage("[0-9]+\\.[0-9]%");
    for (std::sregex_iterator it(drawn.begin(), drawn.end(), percentage), end; it != end; ++it) {
      watched.shown.insert(it->str());
    }
  }
  const Interrupted stopped =
      Interrupt(pid, std::chrono::seconds(20), [&] { readFor(milliseconds(5)); });
  watched.stopTook = stopped.took;
  ::close(terminal);
  watched.status = WIFEXITED(stopped.status) ? WEXITSTATUS(stopped.status) : -1;
  return watched;
}

TEST(SlowMedia, WhileAWaveIsReadTheStatusMovesOnAndAStopEndsTheRunWithinASecond) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a bound in time says nothing under ThreadSanitizer";
#endif
  TempDir dir;
  WriteBytes(dir / "source.bin", DataBuilder()
                                     .Fill(static_cast<std::size_t>(kMebibyte), 0x33)
                                     .Add(Wave(static_cast<std::int32_t>(24 * kMebibyte), 5))
                                     .Fill(static_cast<std::size_t>(kMebibyte), 0x44)
                                     .Build());
  WriteBytes(dir / "plain.bin",
             DataBuilder().Fill(static_cast<std::size_t>(26 * kMebibyte + 8), 0x33).Build());
  MediaFaults slow;
  slow.delayMicroseconds = 20000;  // per read answer: some 6 MB/s, the wave 4 s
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
    const auto watch = [&](const std::string& file, Clock::duration& before) {
      MakeFolder(dir / "out");
      std::vector<std::string> arguments{TAVROLIN_BINARY, "search", "-o", dir / "out"};
      arguments.insert(arguments.end(), how.begin(), how.end());
      arguments.push_back(file);
      Watched watched = WatchOnATerminal(arguments, milliseconds(1500), before);
      EXPECT_EQ(watched.status, 130);
      std::filesystem::remove_all(dir / "out");
      return watched;
    };
    // One of three tries must make it.
    std::string tries;
    bool kept = false;
    for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
      Clock::duration before{};
      const Watched watched = watch(mount.File(), before);
      const Watched reference = watch(plain.File(), before);
      std::string shown;
      for (const std::string& text : watched.shown) shown += text + " ";
      tries += "[" + shown + "stopped in " + std::to_string(watched.stopTook.count()) +
               " ms, without waves " + std::to_string(reference.stopTook.count()) + " ms] ";
      kept = watched.shown.size() >= 2 &&
             watched.stopTook <
                 std::max<milliseconds>(std::chrono::seconds(1), reference.stopTook * 3 / 2);
    }
    EXPECT_TRUE(kept) << tries;
  }
}

}  // namespace
}  // namespace tavrolin::testing

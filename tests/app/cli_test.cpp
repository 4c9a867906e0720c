// The real tavrolin binary, run on files written by the tests, one scratch
// folder per test: exit status, stdout and stderr compared whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "digest/sha256.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"
#include "tavrolin/version.h"

namespace tavrolin::testing {
namespace {

// The defaulted comparison covers all three members, so one EXPECT_EQ pins the exit status and
// both streams together, and a stray extra line on either stream fails the test.
struct Outcome {
  int status = -1;  // the exit status; -1 when killed by a signal
  std::string out;
  std::string err;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Found by gtest through argument-dependent lookup, so a failed comparison prints the streams as
// text with their line breaks. Nothing is added after a stream's own last newline.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  return os << "status " << outcome.status << "\n--- stdout\n"
            << outcome.out << "--- stderr\n"
            << outcome.err;
}

// How the child's standard streams start: stdout and stderr on pipes, or
// stdout on /dev/full, or stdin and stderr closed, or stdout and stderr both
// on one terminal (a raw pseudo-terminal, read into Outcome::out).
enum class Streams { Pipes, StdoutFull, StdinStderrClosed, Terminal };

// How the child starts besides its arguments.
struct Start {
  std::vector<std::string> environment;
  Streams streams = Streams::Pipes;
  rlim_t fileSizeLimit = RLIM_INFINITY;  // a write beyond it fails with EFBIG
  std::string input{};                   // opened as stdin, with inputFlags, when given
  int inputFlags = O_RDONLY;
};

// A start whose stdin is the file at path, opened with flags.
Start WithInput(std::string path, int flags) {
  Start start;
  start.input = std::move(path);
  start.inputFlags = flags;
  return start;
}

// A running tavrolin with its stdout and stderr on pipes.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::string& folder,
        const Start& start = {}) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    int terminal = -1;
    if (start.streams == Streams::Terminal) {
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("pseudo-terminal");
      terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
      termios settings{};
      tcgetattr(terminal, &settings);
      cfmakeraw(&settings);
      tcsetattr(terminal, TCSANOW, &settings);
      dup2(master, outPipe[0]);  // read like the stdout pipe
      close(master);
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(errPipe[0]);
      close(outPipe[1]);
      close(errPipe[1]);
      if (start.fileSizeLimit != RLIM_INFINITY) {
        // As a shell's ulimit leaves it: the signal ends the process unless
        // the program ignores it itself.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (start.streams == Streams::StdoutFull) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
      } else if (start.streams == Streams::StdinStderrClosed) {
        close(0);
        close(2);
      } else if (start.streams == Streams::Terminal) {
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(terminal);
      }
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!start.input.empty()) {
        const int input = open(start.input.c_str(), start.inputFlags);
        if (input < 0) _exit(126);
        dup2(input, 0);
        close(input);
      }
      ::unsetenv("TAVROLIN_DRIVE_Q");
      // The messages these tests pin are the Japanese ones; a case may ask
      // for another language in its environment.
      for (const char* variable : {"LANGUAGE", "LC_MESSAGES", "LANG"}) ::unsetenv(variable);
      ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
      for (const std::string& setting : start.environment)
        ::putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> argv{const_cast<char*>(TAVROLIN_BINARY)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(TAVROLIN_BINARY, argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (terminal >= 0) close(terminal);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until stdout holds text, or the child closed it.
  void WaitForOutput(const std::string& text) {
    while (outcome_.out.find(text) == std::string::npos && Pump()) {
    }
  }
  void Signal(int number) const { kill(pid_, number); }
  // Whether the child ends within the time, its pipes left unread.
  bool GoneWithin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!Reaped()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Sends the signal every 50 ms until the child is gone: two signals sent
  // close together may arrive as one.
  void SignalUntilGone(int number) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Reaped() && std::chrono::steady_clock::now() < giveUp) {
      kill(pid_, number);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Call it once the test is done steering the child: it collects the remaining output, reaps the
  // process and returns everything gathered since the start.
  Outcome Finish() {
    // The pipes are emptied before the wait. A child blocked on a full pipe would not exit, and
    // waiting for it first would deadlock.
    while (Pump()) {
    }
    // SignalUntilGone may have reaped the child already; its status is then in status_, and a
    // second waitpid would have no child to wait for.
    if (!reaped_) waitpid(pid_, &status_, 0);
    // A normal exit gives the exit code. Death by a signal gives -1, so the tests can tell it from
    // an exit with status 128 plus the signal's number.
    outcome_.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    return outcome_;
  }

 private:
  // One wait for either pipe; false once both are closed.
  bool Pump() {
    // poll skips entries with a negative descriptor and leaves their revents at 0, so a stream
    // that has closed needs no handling here.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    // Without a timeout: the wait ends when a stream has data or its last writer is gone.
    poll(fds, 2, -1);
    Drain(out_, fds[0].revents, outcome_.out);
    Drain(err_, fds[1].revents, outcome_.err);
    return true;
  }
  // Reads once from a stream that poll reported. Takes the descriptor by reference so that closing
  // it here also marks the member as closed.
  static void Drain(int& fd, short events, std::string& into) {
    // Any event leads to a read, not POLLIN alone: a writer that closed may show up as POLLHUP,
    // and the read then tells the end of the stream from data still waiting.
    if (fd < 0 || events == 0) return;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // 0 is the end of a pipe. An error counts as the end too, which covers a pseudo-terminal: on
    // Linux its master side fails with EIO once the last user of the other side is gone.
    if (n <= 0) {
      close(fd);
      fd = -1;
    } else {
      into.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Asks without blocking: with WNOHANG, waitpid returns 0 while the child runs and its process
  // number once it has ended. The answer is kept, because a process can be reaped just once.
  bool Reaped() {
    if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  // The raw value from waitpid, decoded in Finish with WIFEXITED and WEXITSTATUS.
  int status_ = 0;
  // The read ends; -1 once Drain has seen the end of the stream. Pump returns false when both are
  // -1.
  int out_ = -1, err_ = -1;
  Outcome outcome_;
};

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Works out the expected digest from the wave's bytes, so a report's sha256 field is checked
// against the content and not against a pasted constant.
std::string Sha256Of(const Bytes& bytes) {
  digest::Sha256 hash;
  hash.Update(bytes);
  return digest::ToHex(hash.Finish());
}

// One whole run: starts the binary, reads both streams to their end and waits for the exit. For
// runs that have to be met midway, tests use Child directly.
Outcome RunTavrolin(const std::vector<std::string>& arguments, const std::string& folder,
                    const Start& start = {}) {
  return Child(arguments, folder, start).Finish();
}

// gtest builds a new fixture for each test, so each starts with its own scratch folder. Tests
// write their inputs there and mostly run the binary inside it, which keeps the names in the
// expected messages short and relative.
class CliTest : public ::testing::Test {
 protected:
  // Creates the folders in name as needed and returns the full path, for tests that read the file
  // again or pass it from another current folder.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = scratch_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
  }
  // Also used to put a folder where an output file would go, which makes creating that file fail.
  std::string Folder(const std::string& name) {
    MakeFolder(scratch_ / name);
    return scratch_ / name;
  }

  TempDir scratch_;
};

TEST_F(CliTest, UsageErrorsHelpAndVersion) {
  struct Row {
    std::vector<std::string> arguments;
    Outcome expected;
  };
  const std::string hint = "Try 'tavrolin --help' for more information.\n";
  const std::string searchHint = "Try 'tavrolin search --help' for more information.\n";
  const Row rows[] = {
      {{}, {2, "", "tavrolin: no command given\n" + hint}},
      {{"--version"},
       {0,
        std::string("tavrolin ") + kVersion +
            "\nCopyright 2026 Tavrolin developers. MIT licence: free to use, change "
            "and share; no warranty.\n",
        ""}},
      {{"extract", "a"}, {2, "", "tavrolin: unknown command 'extract'\n" + hint}},
      {{"--frobnicate"}, {2, "", "tavrolin: unknown option '--frobnicate'\n" + hint}},
      {{"search", "--bogus", "a"}, {2, "", "tavrolin: unknown option '--bogus'\n" + searchHint}},
      {{"search"}, {2, "", "tavrolin: missing FILE\n" + searchHint}},
      {{"list", "a", "b"},
       {2, "",
        "tavrolin: unexpected argument 'b'\nTry 'tavrolin list --help' for more information.\n"}},
      // A slip of the keyboard gets the nearest name; a word far from all gets none.
      {{"serach", "a"},
       {2, "", "tavrolin: unknown command 'serach'; did you mean 'search'?\n" + hint}},
      {{"search", "--quite", "a"},
       {2, "", "tavrolin: unknown option '--quite'; did you mean '--quiet'?\n" + searchHint}},
      {{"search", "a", "--no-clober"},
       {2, "",
        "tavrolin: unknown option '--no-clober'; did you mean '--no-clobber'?\n" + searchHint}},
      {{"--verison"},
       {2, "", "tavrolin: unknown option '--verison'; did you mean '--version'?\n" + hint}},
      {{"help", "bach"},
       {2, "", "tavrolin: unknown command 'bach'; did you mean 'batch'?\n" + hint}},
      {{"search", "a", "-o"}, {2, "", "tavrolin: option '-o' needs a value\n" + searchHint}},
      {{"search", "a", "--quiet=yes"},
       {2, "", "tavrolin: option '--quiet' takes no value\n" + searchHint}},
      {{"list", "a", "-q"},
       {2, "",
        "tavrolin: unknown option '-q'\nTry 'tavrolin list --help' for more information.\n"}},
      {{"search", "a", "--quiet=yes", "-o", "x"},
       {2, "", "tavrolin: option '--quiet' takes no value\n" + searchHint}},
      {{"search", "--bogus", "--help"},
       {2, "", "tavrolin: unknown option '--bogus'\n" + searchHint}},
      {{"help", "extract"}, {2, "", "tavrolin: unknown command 'extract'\n" + hint}},
      {{"search", "a", "--threads"},
       {2, "", "tavrolin: option '--threads' needs a value\n" + searchHint}},
      {{"search", "a", "--threads", "0"},
       {2, "", "tavrolin: option '--threads' needs a number from 1 to 64, not '0'\n" + searchHint}},
      {{"search", "a", "--threads=65"},
       {2, "",
        "tavrolin: option '--threads' needs a number from 1 to 64, not '65'\n" + searchHint}},
      {{"search", "a", "--threads", "2x"},
       {2, "",
        "tavrolin: option '--threads' needs a number from 1 to 64, not '2x'\n" + searchHint}},
      {{"batch"},
       {2, "", "tavrolin: missing SETTINGS\nTry 'tavrolin batch --help' for more information.\n"}},
      {{"batch", "a.ini"},
       {2, "",
        "tavrolin: no folder stands for drive 'Q:': give --root DIR\n"
        "Try 'tavrolin batch --help' for more information.\n"}},
      // An empty name used to mean the current folder.
      {{"batch", "a.ini", "--root", ""},
       {2, "",
        "tavrolin: option '--root' needs a folder name\n"
        "Try 'tavrolin batch --help' for more information.\n"}},
      {{"search", "a", "-o", ""},
       {2, "", "tavrolin: option '-o' needs a folder name\n" + searchHint}},
      {{"batch", "a.ini", "--root", ".", "--output", ""},
       {2, "",
        "tavrolin: option '-o' needs a folder name\n"
        "Try 'tavrolin batch --help' for more information.\n"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path()), row.expected)
        << ::testing::PrintToString(row.arguments);
  }
  for (const std::string command : {"list", "search", "batch"}) {
    const Outcome help = RunTavrolin({command, "--help"}, scratch_.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: tavrolin " + command + " ")) << help;
    EXPECT_EQ(help.err, "");
    // The same text by the help command, and ahead of a missing operand.
    EXPECT_EQ(RunTavrolin({"help", command}, scratch_.Path()), help);
    EXPECT_EQ(RunTavrolin({command, "-h"}, scratch_.Path()), help);
  }
  const Outcome help = RunTavrolin({"--help"}, scratch_.Path());
  EXPECT_TRUE(help.out.starts_with("Usage: tavrolin COMMAND")) << help;
}

TEST_F(CliTest, FailedStartChecksExitTwoWithTheirMessages) {
  Write("20.bin", Filler(20, 1));
  Write("30.bin", Filler(30, 1));
  Write("a.ini", Text("[Tavrolin]\nFiles=1\n"));
  Folder("folder");
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Many data files are looked at side by side: the first that fails in
  // their order is the one named, whichever was looked at first.
  std::vector<std::string> many{"search"};
  for (int i = 0; i < 100; ++i)
    many.push_back(i == 70 ? "none.bin" : i == 40 ? "20.bin" : "30.bin");
  const Row rows[] = {
      {many,
       "ターゲットファイルにはデータがありません。\ntavrolin: 20.bin: too short to hold a wave"},
      {{"search", ""}, "ターゲットファイル名を入力してください。"},
      // A file not there is also said in the system's words.
      {{"search", "none.bin"},
       "ターゲットファイルが見つかりません。\ntavrolin: none.bin: No such file or directory"},
      {{"search", "folder"},
       "ターゲットファイルが見つかりません。\ntavrolin: folder: Is a directory"},
      // An endless character device is no stream: it would fill the disk.
      {{"list", "/dev/zero"},
       "ターゲットファイルが見つかりません。\n"
       "tavrolin: /dev/zero: a character device, not a regular file"},
      {{"search", "*.bin"},
       "ターゲットファイルが見つかりません。\ntavrolin: *.bin: No such file or directory"},
      {{"search", "20.bin"},
       "ターゲットファイルにはデータがありません。\ntavrolin: 20.bin: too short to hold a wave"},
      {{"list", "20.bin"},
       "ターゲットファイルにはデータがありません。\ntavrolin: 20.bin: too short to hold a wave"},
      {{"search", "30.bin", "20.bin"},
       "ターゲットファイルにはデータがありません。\ntavrolin: 20.bin: too short to hold a wave"},
      {{"batch", "", "--root", "."}, "設定ファイル名を入力してください。"},
      {{"batch", "none.ini", "--root", "."},
       "設定ファイルが見つかりません。\ntavrolin: none.ini: No such file or directory"},
      {{"batch", "a.ini", "--drive", "", "--root", "."}, "対象ドライブを入力してください。"},
      // The output folder is checked before any scan, even of a file without waves.
      {{"search", "30.bin", "-o", "none"}, "tavrolin: none: No such file or directory"},
      {{"search", "30.bin", "-o", "20.bin"}, "tavrolin: 20.bin: Not a directory"},
      {{"batch", "a.ini", "--root", ".", "-o", "none/"},
       "tavrolin: none/: No such file or directory"},
      // So is the map, which is written only at the end; a device there is never written.
      {{"list", "30.bin", "--skip-unreadable", "--bad-map", "none/disc.map"},
       "tavrolin: none/disc.map: No such file or directory"},
      {{"search", "30.bin", "--skip-unreadable", "--bad-map", "folder"},
       "tavrolin: folder: Is a directory"},
      {{"search", "30.bin", "--skip-unreadable", "--bad-map", "/dev/null"},
       "tavrolin: /dev/null: not a regular file"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path()), (Outcome{2, "", row.message + "\n"}))
        << ::testing::PrintToString(row.arguments);
  }
}

// Standard input that holds no data is refused as a data file named so would
// be, before anything is kept or written.
TEST_F(CliTest, StandardInputThatCannotBeReadFailsTheStartCheck) {
  Folder("folder");
  Folder("out");
  Write("w.bin", Filler(30, 1));
  struct Row {
    std::vector<std::string> arguments;
    const char* input;
    int flags;
    const char* reason;
  };
  const Row rows[] = {
      {{"list", "-"}, "folder", O_RDONLY, "Is a directory"},
      {{"search", "-", "-o", "out"}, "folder", O_RDONLY, "Is a directory"},
      {{"list", "-"}, "w.bin", O_WRONLY, "Bad file descriptor"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(
        RunTavrolin(row.arguments, scratch_.Path(), WithInput(scratch_ / row.input, row.flags)),
        (Outcome{2, "",
                 std::string("ターゲットファイルが見つかりません。\ntavrolin: standard input: ") +
                     row.reason + "\n"}))
        << row.input;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_ / "out"));
}

// Covers the output names, their numbering from 1, the bytes written and the forms of the output
// option. The data file is compared at the end to show that searching leaves it alone.
TEST_F(CliTest, SearchWritesEachWaveAndNamesItOnStdout) {
  // The fourth argument is the length of the audio; 44 bytes of headers come on top. The waves are
  // 3044 and 544 bytes, which gives the 3588 in the summary.
  const Bytes first = PcmWave(1, 8000, 8, 3000, 1);
  const Bytes second = PcmWave(2, 44100, 16, 500, 2);
  const Bytes data =
      DataBuilder().Fill(13, 1).Add(first).Fill(5, 2).Add(second).Fill(40, 3).Build();
  const std::string source = Write("data.bin", data);
  Folder("out");
  // An older, longer file of the same name is replaced whole.
  Write("out/Wav00001.WAV", Filler(10000, 9));

  // The slash after "out/" is dropped from both the listed names and the summary.
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "out/"}, scratch_.Path()),
            (Outcome{0, "out/Wav00001.WAV\nout/Wav00002.WAV\n",
                     "tavrolin: 2 waves (3588 bytes) written into out; finished\n"}));
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00001.WAV"), first);
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00002.WAV"), second);
  EXPECT_EQ(ReadBytes(source), data);

  // Quiet, into the current folder.
  const std::string here = Folder("here");
  // The source is an absolute path here, since the run starts in another folder. Without -o the
  // waves go into the current folder, and -q silences both the names and the summary.
  EXPECT_EQ(RunTavrolin({"search", source, "-q"}, here), (Outcome{0, "", ""}));
  EXPECT_EQ(ListFolder(here), (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  // The same run again without -q: the files of the first run are replaced, and the current folder
  // is shown as "." in names and summary.
  EXPECT_EQ(RunTavrolin({"search", source}, here),
            (Outcome{0, "./Wav00001.WAV\n./Wav00002.WAV\n",
                     "tavrolin: 2 waves (3588 bytes) written into .; finished\n"}));
  // The folder attached to its option, both ways.
  for (const std::string output : {"-oout2", "--output=out2"}) {
    Folder("out2");
    EXPECT_EQ(RunTavrolin({"search", output, "data.bin"}, scratch_.Path()),
              (Outcome{0, "out2/Wav00001.WAV\nout2/Wav00002.WAV\n",
                       "tavrolin: 2 waves (3588 bytes) written into out2; finished\n"}));
  }
  EXPECT_EQ(ReadBytes(source), data);
}

// The number runs on across the files given: a.bin takes 1 and 2, none.bin holds no wave and uses
// up no number, and b.bin goes on with 3.
TEST_F(CliTest, SearchOfSeveralFilesNumbersTheirWavesInOneSeries) {
  // Wave(n) is n + 8 bytes long, so these are 108, 208 and 308 bytes, 624 together.
  const Bytes waves[] = {Wave(100, 1), Wave(200, 2), Wave(300, 3)};
  Write("a.bin", DataBuilder().Fill(13, 1).Add(waves[0]).Add(waves[1]).Fill(40, 2).Build());
  Write("none.bin", Filler(100, 4));
  Write("b.bin", DataBuilder().Fill(13, 1).Add(waves[2]).Fill(40, 2).Build());
  Folder("out");
  EXPECT_EQ(RunTavrolin({"search", "a.bin", "none.bin", "b.bin", "-o", "out"}, scratch_.Path()),
            (Outcome{0, "out/Wav00001.WAV\nout/Wav00002.WAV\nout/Wav00003.WAV\n",
                     "tavrolin: 3 waves (624 bytes) written into out; finished\n"}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadBytes(scratch_ / ("out/Wav0000" + std::to_string(i + 1) + ".WAV")), waves[i]);
  }
  // Every file is checked before anything is written.
  const std::string later = Folder("later");
  // a.bin alone would give two waves. The empty folder below shows that the missing second file
  // was noticed before the first was scanned.
  EXPECT_EQ(RunTavrolin({"search", "a.bin", "gone.bin", "-o", "later"}, scratch_.Path()),
            (Outcome{2, "",
                     "ターゲットファイルが見つかりません。\n"
                     "tavrolin: gone.bin: No such file or directory\n"}));
  EXPECT_TRUE(ListFolder(later).empty());
  // A file whose scan fails ends the series.
  Folder("stuck/Wav00002.WAV");
  // The first wave of a.bin is written and the second fails on the folder at its name. b.bin is
  // not searched after that; the summary counts the one finished wave of 108 bytes.
  EXPECT_EQ(RunTavrolin({"search", "a.bin", "b.bin", "-o", "stuck"}, scratch_.Path()),
            (Outcome{1, "stuck/Wav00001.WAV\n",
                     "書き込み先ファイルがオープンできません。\n"
                     "tavrolin: stuck/Wav00002.WAV: File exists\n"
                     "tavrolin: 1 wave (108 bytes) written into stuck; stopped by a failure\n"}));
}

// -n: whatever stands at an output name stays as it was, and the run stops there.
TEST_F(CliTest, NoClobberKeepsAnExistingFileAndStopsBeforeIt) {
  const Bytes first = Wave(100, 1);
  Write("data.bin",
        DataBuilder().Fill(13, 1).Add(first).Add(Wave(200, 2)).Add(Wave(300, 3)).Build());
  Write("settings.ini", Text("[Tavrolin]\nFiles=1\nFile1=\\data.bin\n"));
  const Bytes older = Filler(10, 9);
  struct Row {
    std::vector<std::string> arguments;
    std::string kept;  // the older file, at the second wave's name
    Outcome expected;
  };
  const Row rows[] = {
      {{"search", "data.bin", "-o", "out", "-n"},
       "out/Wav00002.WAV",
       {1, "out/Wav00001.WAV\n",
        "tavrolin: out/Wav00002.WAV: already exists; not replaced\n"
        "tavrolin: 1 wave (108 bytes) written into out; stopped by a failure\n"}},
      {{"batch", "settings.ini", "--root", ".", "-o", "out", "--no-clobber", "-q"},
       "out/Wave00002.WAV",
       {1, "", "tavrolin: out/Wave00002.WAV: already exists; not replaced\n"}},
  };
  for (const Row& row : rows) {
    std::filesystem::remove_all(scratch_ / "out");
    Folder("out");
    Write(row.kept, older);
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path()), row.expected)
        << ::testing::PrintToString(row.arguments);
    EXPECT_EQ(ReadBytes(scratch_ / row.kept), older);
    EXPECT_EQ(ListFolder(scratch_ / "out").size(), 2u);
  }
}

// A failure during the run exits 1, unlike the start checks, which exit 2. The summary is still
// written, with nothing counted.
TEST_F(CliTest, SearchFailureExitsOne) {
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  Folder("out/Wav00001.WAV");  // a folder where the first wave would go
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "out"}, scratch_.Path()),
            (Outcome{1, "",
                     "書き込み先ファイルがオープンできません。\n"
                     "tavrolin: out/Wav00001.WAV: File exists\n"
                     "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"}));
}

// The product's message says what failed; the line after it says where and why.
TEST_F(CliTest, AFailedWriteNamesTheFileAndTheSystemsReason) {
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(5000)).Fill(40, 3).Build());
  Folder("out");
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "out"}, scratch_.Path(),
                        {.environment = {}, .streams = Streams::Pipes, .fileSizeLimit = 1000}),
            (Outcome{1, "",
                     "ファイルアクセスエラーです。\n"
                     "tavrolin: out/Wav00001.WAV: File too large\n"
                     "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"}));
  // The report's own failure says why too, and the run is not "finished".
  Write("small.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  EXPECT_EQ(
      RunTavrolin({"search", "small.bin", "-o", "out", "--report", "r.jsonl"}, scratch_.Path(),
                  {.environment = {}, .streams = Streams::Pipes, .fileSizeLimit = 400}),
      (Outcome{1, "out/Wav00001.WAV\n",
               "tavrolin: r.jsonl: write error: File too large\n"
               "tavrolin: 1 wave (68 bytes) written into out; the report could not be "
               "written\n"}));
}

TEST_F(CliTest, AFailedWriteToStdoutExitsOne) {
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  Folder("out");
  const std::string lost = "tavrolin: write error: No space left on device\n";
  struct Row {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Row rows[] = {
      {{"list", "data.bin", "--json"}, "tavrolin: 1 wave in data.bin\n" + lost},
      {{"search", "data.bin", "-o", "out"},
       "tavrolin: 1 wave (68 bytes) written into out; standard output could not be written\n" +
           lost},
      {{"--help"}, lost},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path(),
                          {.environment = {}, .streams = Streams::StdoutFull}),
              (Outcome{1, "", row.err}))
        << ::testing::PrintToString(row.arguments);
  }
}

// Started without descriptors 0 and 2, the data file took 0 and the wave
// being written 2: the message of a failed write landed at the wave's start.
TEST_F(CliTest, ClosedStandardStreamsNeverLandInAWave) {
  // The limit makes writing the wave fail, which forces an error message at a moment when
  // descriptor 2 was closed at the start.
  const Bytes wave = Wave(5000);
  Write("data.bin", DataBuilder().Fill(13, 1).Add(wave).Fill(40, 3).Build());
  Folder("out");
  constexpr rlim_t kLimit = 1000;
  // Both texts are empty: the message has no open stderr to go to, and no wave was finished whose
  // name could be listed. The exit status alone tells of the failure.
  EXPECT_EQ(
      RunTavrolin(
          {"search", "data.bin", "-o", "out"}, scratch_.Path(),
          {.environment = {}, .streams = Streams::StdinStderrClosed, .fileSizeLimit = kLimit}),
      (Outcome{1, "", ""}));
  // The file must hold exactly the wave's first 1000 bytes. A message written into it would
  // replace or shift some of them.
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00001.WAV"), Bytes(wave.begin(), wave.begin() + kLimit));
}

// The marks of a wave that has none, each in its field, between "extent" and "form".
const std::string kWholeMarks =
    "\"status\":\"whole\",\"cutShort\":false,\"missingBytes\":0,\"guessed\":false,"
    "\"padded\":false,\"paddedBytes\":0,\"damaged\":false,\"damagedBytes\":0,"
    "\"damagedRanges\":[],\"overlapsWave\":null,";

TEST_F(CliTest, ListShowsEachWaveWithItsFormat) {
  const Bytes data = DataBuilder()
                         .Fill(13, 1)
                         .Add(PcmWave(1, 8000, 8, 8000, 1))
                         .Fill(5, 2)
                         .Add(PcmWave(2, 44100, 16, 17640, 2))
                         .Add(Wave(40))  // "WAVEfmt" and then no chunk to read
                         .Fill(40, 3)
                         .Build();
  const std::string source = Write("data.bin", data);
  // The same list whichever number of threads searches the file.
  for (const std::string threads : {"1", "3", "64"}) {
    EXPECT_EQ(RunTavrolin({"list", "data.bin", "--threads", threads}, scratch_.Path()),
              RunTavrolin({"list", "data.bin"}, scratch_.Path()));
  }
  EXPECT_EQ(RunTavrolin({"list", "data.bin"}, scratch_.Path()),
            (Outcome{0,
                     "1  offset 13  size 8044  declared 8036  extent declared  whole  format PCM  "
                     "channels 1  rate 8000  bits 8  duration 1.000 s\n"
                     "2  offset 8062  size 17684  declared 17676  extent declared  whole  format "
                     "PCM  channels 2  rate 44100  bits 16  duration 0.100 s\n"
                     "3  offset 25746  size 48  declared 40  extent declared  whole\n",
                     "tavrolin: 3 waves in data.bin\n"}));
  EXPECT_EQ(
      RunTavrolin({"list", "data.bin", "--json"}, scratch_.Path()),
      (Outcome{0,
               "{\n  \"schema\": 1,\n  \"file\": \"data.bin\",\n  \"mode\": \"legacy\",\n"
               "  \"waves\": [\n"
               "    {\"schema\":1,\"number\":1,\"offset\":13,\"size\":8044,\"declaredSize\":8036,"
               "\"extent\":\"declared\"," +
                   kWholeMarks +
                   "\"duplicateOf\":null,\"form\":\"RIFF\",\"formType\":\"WAVE\",\"codec\":"
                   "\"PCM\",\"formatTag\":1,\"channels\":1,\"sampleRate\":8000,"
                   "\"bitsPerSample\":8,\"duration\":1.0,\"legacyFinds\":true,\"legacyMiss\":"
                   "null},\n"
                   "    {\"schema\":1,\"number\":2,\"offset\":8062,\"size\":17684,"
                   "\"declaredSize\":17676,\"extent\":\"declared\"," +
                   kWholeMarks +
                   "\"duplicateOf\":null,\"form\":\"RIFF\",\"formType\":\"WAVE\",\"codec\":"
                   "\"PCM\",\"formatTag\":1,\"channels\":2,\"sampleRate\":44100,"
                   "\"bitsPerSample\":16,\"duration\":0.1,\"legacyFinds\":true,\"legacyMiss\":"
                   "null},\n"
                   "    {\"schema\":1,\"number\":3,\"offset\":25746,\"size\":48,"
                   "\"declaredSize\":40,\"extent\":\"declared\"," +
                   kWholeMarks +
                   "\"duplicateOf\":null,\"form\":\"RIFF\",\"formType\":\"WAVE\","
                   "\"legacyFinds\":true,\"legacyMiss\":null}\n"
                   "  ]\n}\n",
               "tavrolin: 3 waves in data.bin\n"}));
  EXPECT_EQ(ListFolder(scratch_.Path()), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(ReadBytes(source), data);
}

// A data file with what the legacy rule passes over: a wave hidden by an
// earlier 0x52 in its block, one with a LIST chunk before "fmt ", and one
// inside another's audio.
Bytes PassedOverData() {
  const Bytes fmt = Chunk("fmt ", FmtBody(1, 1, 8000, 8));
  // A complete 64-byte wave: 12 bytes of form header, 24 of "fmt " chunk, 8 of data header and 20
  // of audio.
  const Bytes inner = RiffForm("RIFF", "WAVE", {fmt, Chunk("data", Audio(20, 2))});
  Bytes audio = Audio(100, 3);
  // The inner wave takes bytes 10 to 73 of the 100 bytes of audio, so the outer wave keeps its
  // length and its headers.
  std::copy(inner.begin(), inner.end(), audio.begin() + 10);
  // The layout behind the offsets in the tests: the lone "R", byte 0x52, is at 16, the hidden wave
  // at 17 (84 bytes), the one with LIST at 101 (90 bytes) and the outer one at 191. Its audio
  // starts 44 bytes in, at 235, which puts the inner wave at 245.
  return DataBuilder()
      .Fill(16, 1)
      .Add("R")
      .Add(RiffForm("RIFF", "WAVE", {fmt, Chunk("data", Audio(40, 1))}))
      .Add(RiffForm("RIFF", "WAVE", {Chunk("LIST", Filler(8, 4)), fmt, Chunk("data", Audio(30))}))
      .Add(RiffForm("RIFF", "WAVE", {fmt, Chunk("data", audio)}))
      .Fill(40, 3)
      .Build();
}

// A list that finds nothing says so, and names the packer whose magic bytes
// start the file; the exit status stays 0.
TEST_F(CliTest, ListOfNoWaveNamesTheCompressionItSees) {
  const struct {
    const char* label;
    Bytes start;
    const char* said;  // what follows "0 waves in data.bin"
  } cases[] = {
      {"gzip", {0x1F, 0x8B, 0x08, 0x00}, "; it looks compressed (gzip): unpack it first"},
      {"xz", {0xFD, '7', 'z', 'X', 'Z', 0x00}, "; it looks compressed (xz): unpack it first"},
      {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, "; it looks compressed (zstd): unpack it first"},
      {"bzip2", {'B', 'Z', 'h', '9'}, "; it looks compressed (bzip2): unpack it first"},
      {"7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, "; it looks compressed (7z): unpack it first"},
      {"rar",
       {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00},
       "; it looks compressed (rar): unpack it first"},
      {"zip, deflated",
       {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0},
       "; it looks compressed (zip): unpack it first"},
      {"zip, stored", {'P', 'K', 3, 4, 10, 0, 0, 0, 0, 0}, ""},
      {"BZh without a level", {'B', 'Z', 'h', 'x'}, ""},
      {"nothing known", Text("plain text, no waves"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes data = c.start;
    const Bytes rest = Filler(100, 7);
    data.insert(data.end(), rest.begin(), rest.end());
    Write("data.bin", data);
    EXPECT_EQ(RunTavrolin({"list", "data.bin"}, scratch_.Path()),
              (Outcome{0, "", std::string("tavrolin: 0 waves in data.bin") + c.said + "\n"}));
  }
  // A packed file that holds a wave anyway is only counted.
  Bytes packed = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes wave = Wave(40);
  packed.insert(packed.end(), wave.begin(), wave.end());
  packed.resize(packed.size() + 40, 3);
  Write("data.bin", packed);
  EXPECT_EQ(RunTavrolin({"list", "data.bin"}, scratch_.Path()).err,
            "tavrolin: 1 wave in data.bin\n");
}

// A plain search and batch say once, at the end, what --thorough would find
// besides; a thorough one and a quiet one do not.
TEST_F(CliTest, PlainRunsSayHowManyMoreTheThoroughScanFinds) {
  Write("data.bin", PassedOverData());
  Folder("out");
  const std::string hint =
      "tavrolin: 3 more waves with --thorough (hidden by an earlier 0x52 1, chunks before fmt 1, "
      "inside an earlier wave 1)\n";
  const Outcome plain = RunTavrolin({"search", "data.bin", "-o", "out"}, scratch_.Path());
  EXPECT_TRUE(plain.err.ends_with("written into out; finished\n" + hint)) << plain;
  const Outcome thorough =
      RunTavrolin({"search", "data.bin", "-o", "out", "--thorough"}, scratch_.Path());
  EXPECT_EQ(thorough.err.find("more wave"), std::string::npos) << thorough;
  const Outcome quiet = RunTavrolin({"search", "data.bin", "-o", "out", "-q"}, scratch_.Path());
  EXPECT_EQ(quiet.err.find("more wave"), std::string::npos) << quiet;
  // Two data files: the counts of both.
  Write("copy.bin", PassedOverData());
  const Outcome two = RunTavrolin({"search", "data.bin", "copy.bin", "-o", "out"}, scratch_.Path());
  EXPECT_TRUE(two.err.ends_with(
      "tavrolin: 6 more waves with --thorough (hidden by an earlier 0x52 2, chunks before fmt 2, "
      "inside an earlier wave 2)\n"))
      << two;
}

TEST_F(CliTest, ThoroughListFindsWhatTheLegacyRulePassesOverAndSaysWhy) {
  Write("data.bin", PassedOverData());
  const std::string legacy =
      "tavrolin: warning: wave 1 (offset 191) holds the start of another "
      "wave at offset 245, which the legacy rule cannot see (--thorough "
      "can)\n";
  EXPECT_EQ(RunTavrolin({"list", "data.bin"}, scratch_.Path()),
            (Outcome{0,
                     "1  offset 191  size 144  declared 136  extent declared  whole  format PCM  "
                     "channels 1  rate 8000  bits 8  duration 0.013 s\n",
                     legacy + "tavrolin: 1 wave in data.bin\n"
                              "tavrolin: 3 more waves with --thorough (hidden by an earlier 0x52 "
                              "1, chunks before fmt 1, inside an earlier wave 1)\n"}));
  EXPECT_EQ(
      RunTavrolin({"list", "data.bin", "--thorough"}, scratch_.Path()),
      (Outcome{0,
               "1  offset 17  size 84  declared 76  extent declared  whole  format PCM  channels 1"
               "  rate 8000  bits 8  duration 0.005 s  legacy misses it: hidden by an earlier 0x52 "
               "in its block\n"
               "2  offset 101  size 90  declared 82  extent declared  whole  format PCM  channels "
               "1  rate 8000  bits 8  duration 0.004 s  legacy misses it: chunks before \"fmt \"\n"
               "3  offset 191  size 144  declared 136  extent declared  whole  format PCM  channels"
               " 1  rate 8000  bits 8  duration 0.013 s  legacy finds it\n"
               "4  offset 245  size 64  declared 56  extent declared  overlaps wave 3  format PCM  "
               "channels 1  rate 8000  bits 8  duration 0.003 s  legacy misses it: inside an "
               "earlier extent\n",
               "tavrolin: warning: wave 4 (offset 245) starts inside the extent of wave 3; both "
               "are suspect\n"
               "tavrolin: 4 waves in data.bin\n"}));
  const Outcome json = RunTavrolin({"list", "data.bin", "--thorough", "--json"}, scratch_.Path());
  EXPECT_NE(json.out.find("\"mode\": \"thorough\""), std::string::npos) << json;
  // An overlapping wave keeps its other marks, each in its own field.
  EXPECT_NE(json.out.find("\"status\":\"overlaps\",\"cutShort\":false,"), std::string::npos);
  EXPECT_NE(json.out.find("\"overlapsWave\":3,"), std::string::npos);
  EXPECT_NE(json.out.find("\"legacyFinds\":false,\"legacyMiss\":\"chunksBeforeFmt\"}"),
            std::string::npos);
  EXPECT_EQ(ListFolder(scratch_.Path()), std::vector<std::string>{"data.bin"});
}

// A name that is not UTF-8 stays recoverable: readable with U+FFFD, and exact.
TEST_F(CliTest, ListJsonKeepsANameThatIsNotUtf8Recoverable) {
  Write("d\xff%.bin", DataBuilder().Fill(13, 1).Add(Wave(40)).Fill(40, 3).Build());
  const Outcome outcome = RunTavrolin({"list", "d\xff%.bin", "--json"}, scratch_.Path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(
      outcome.out.starts_with("{\n  \"schema\": 1,\n  \"file\": \"d\xef\xbf\xbd%.bin\",\n"
                              "  \"fileBytes\": \"d%FF%25.bin\",\n"))
      << outcome;
}

TEST_F(CliTest, WarningsGoToStderrAndLeaveTheExitStatus) {
  // An ext2/3/4 superblock's magic, and a wave whose size runs past the end.
  Bytes image = Filler(2048, 1);
  // The superblock starts at byte 1024 and its magic 0xEF53 lies 56 bytes in, low byte first, so
  // 0x53 goes to 1080 and 0xEF to 1081.
  image[1080] = 0x53;
  image[1081] = 0xEF;
  Write("disk.img", Concat({image, RiffHeader(5000), Filler(40, 3)}));
  Folder("out");
  // The wave declares 5000 + 8 bytes, but the file has just its 15-byte header and 40 more from
  // offset 2048 on: 5008 - 55 = 4953 bytes are missing.
  const std::string warnings =
      "tavrolin: warning: disk.img looks like an ext2/3/4 file-system image: mount or unpack it "
      "first; waves in fragmented files come out damaged\n"
      "tavrolin: warning: wave 1 (offset 2048): 4953 bytes past the end of the data, written "
      "as zeros\n";
  const Outcome outcome = RunTavrolin({"search", "disk.img", "-o", "out", "-q"}, scratch_.Path());
  // -q drops the names and the summary but not the warnings, and padding with zeros does not count
  // as a failure.
  EXPECT_EQ(outcome, (Outcome{0, "", warnings}));
}

// The report's records pinned whole (but for the time), in both formats.
TEST_F(CliTest, ReportHoldsEveryRecordWithDigestsAndDuplicates) {
  const Bytes wave = PcmWave(1, 8000, 8, 10, 1);
  Write("data.bin",
        DataBuilder()
            .Fill(13, 1)
            .Add(wave)
            .Add(wave)
            .Add(RiffForm("RIFF", "WAVE",
                          {Chunk("JUNK", Filler(4)), Chunk("fmt ", FmtBody(1, 1, 8000, 8)),
                           Chunk("data", Audio(4))}))
            .Fill(40, 3)
            .Build());
  Folder("out");
  EXPECT_EQ(
      RunTavrolin({"search", "data.bin", "-o", "out", "-q", "--thorough", "--report", "r.jsonl"},
                  scratch_.Path()),
      (Outcome{0, "", ""}));
  std::string report = ReadText(scratch_ / "r.jsonl");
  const std::size_t time = report.find("\"time\":\"");
  ASSERT_NE(time, std::string::npos);
  report.replace(time + 8, 20, "TIME");
  const std::string digest = "\"sha256\":\"" + Sha256Of(wave) + "\"";
  const std::string waveFields = "\"declaredSize\":46,\"extent\":\"declared\"," + kWholeMarks;
  const std::string formatFields =
      "\"form\":\"RIFF\",\"formType\":\"WAVE\",\"codec\":\"PCM\",\"formatTag\":1,"
      "\"channels\":1,\"sampleRate\":8000,\"bitsPerSample\":8,\"duration\":0.00125,"
      "\"legacyFinds\":true,\"legacyMiss\":null,";
  EXPECT_EQ(report,
            "{\"record\":\"run\",\"schema\":1,\"program\":\"tavrolin\",\"version\":\"" +
                std::string(kVersion) + "\",\"command\":[\"" + std::string(TAVROLIN_BINARY) +
                "\",\"search\",\"data.bin\",\"-o\",\"out\",\"-q\",\"--thorough\",\"--report\","
                "\"r.jsonl\"],\"time\":\"TIME\",\"mode\":\"thorough\"}\n"
                "{\"record\":\"wave\",\"schema\":1,\"output\":\"out/Wav00001.WAV\",\"source\":"
                "\"data.bin\",\"number\":1,\"offset\":13,\"size\":54," +
                waveFields + "\"duplicateOf\":null," + formatFields + digest +
                ",\"warnings\":[]}\n"
                "{\"record\":\"wave\",\"schema\":1,\"output\":\"out/Wav00002.WAV\",\"source\":"
                "\"data.bin\",\"number\":2,\"offset\":67,\"size\":54," +
                waveFields + "\"duplicateOf\":\"out/Wav00001.WAV\"," + formatFields + digest +
                ",\"warnings\":[]}\n"
                "{\"record\":\"wave\",\"schema\":1,\"output\":\"out/Wav00003.WAV\",\"source\":"
                "\"data.bin\",\"number\":3,\"offset\":121,\"size\":60,\"declaredSize\":52,"
                "\"extent\":\"declared\"," +
                kWholeMarks +
                "\"duplicateOf\":null,\"form\":\"RIFF\",\"formType\":\"WAVE\",\"codec\":"
                "\"PCM\",\"formatTag\":1,\"channels\":1,\"sampleRate\":8000,\"bitsPerSample\":"
                "8,\"duration\":0.0005,\"legacyFinds\":false,\"legacyMiss\":\"chunksBeforeFmt\","
                "\"sha256\":\"" +
                Sha256Of(ReadBytes(scratch_ / "out/Wav00003.WAV")) +
                "\",\"warnings\":[]}\n"
                "{\"record\":\"end\",\"schema\":1,\"waves\":3,\"bytes\":168,\"warnings\":0,"
                "\"ended\":\"end of data\"}\n");

  // CSV: a header line, then the same records with the same columns.
  ASSERT_EQ(
      RunTavrolin({"search", "data.bin", "-o", "out", "-q", "--report", "r.csv"}, scratch_.Path())
          .status,
      0);
  const std::string csv = ReadText(scratch_ / "r.csv");
  const std::string header =
      "record,schema,output,outputBytes,source,sourceBytes,number,offset,size,declaredSize,"
      "extent,status,cutShort,missingBytes,guessed,padded,paddedBytes,damaged,damagedBytes,"
      "damagedRanges,overlapsWave,duplicateOf,form,formType,codec,formatTag,channels,sampleRate,"
      "bitsPerSample,duration,legacyFinds,legacyMiss,sha256,warnings,message,program,version,"
      "command,time,mode,waves,bytes,ended\r\n";
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF" + header)) << csv;
  EXPECT_NE(csv.find("\r\nwave,1,out/Wav00002.WAV,,data.bin,,2,67,54,46,declared,whole,false,0,"
                     "false,false,0,false,0,,,out/Wav00001.WAV,RIFF,WAVE,PCM,1,1,8000,8,0.00125,"
                     "true,," +
                     Sha256Of(wave) + ",,,,,,,,,,\r\n"),
            std::string::npos)
      << csv;
  EXPECT_TRUE(
      csv.ends_with("\r\nend,1,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,0,,,,,,,2,108,end of data\r\n"))
      << csv;
}

// A run that fails says so in its closing record.
TEST_F(CliTest, AFailedRunClosesItsReportWithTheMessage) {
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  // A folder standing at the first output name: it cannot be created.
  Folder("out/Wav00001.WAV");
  const Outcome outcome =
      RunTavrolin({"search", "data.bin", "-o", "out", "--report", "r.jsonl"}, scratch_.Path());
  EXPECT_EQ(outcome.status, 1) << outcome;
  EXPECT_TRUE(outcome.err.starts_with("書き込み先ファイルがオープンできません。\n")) << outcome;
  const std::string report = ReadText(scratch_ / "r.jsonl");
  EXPECT_TRUE(
      report.ends_with("\n{\"record\":\"end\",\"schema\":1,\"waves\":0,\"bytes\":0,\"warnings\":0,"
                       "\"ended\":\"failed\",\"message\":\"書き込み先ファイルがオープン"
                       "できません。\"}\n"))
      << report;
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "--report", "r.txt"}, scratch_.Path()),
            (Outcome{2, "",
                     "tavrolin: the report file must end in .jsonl, .csv or .html\n"
                     "Try 'tavrolin search --help' for more information.\n"}));
}

// The document stays valid JSON with the same value, but nothing in it can
// drive the terminal it is shown on.
TEST_F(CliTest, ListJsonEscapesControlsAndBidirectionalOverrides) {
  const std::string name = "a\x1B\xC2\x9B\xE2\x80\xAE.bin";
  Write(name, DataBuilder().Fill(13, 1).Add(Wave(40)).Fill(40, 3).Build());
  EXPECT_EQ(RunTavrolin({"list", name, "--json"}, scratch_.Path()),
            (Outcome{0,
                     "{\n  \"schema\": 1,\n  \"file\": \"a\\u001b\\u009b\\u202e.bin\",\n"
                     "  \"mode\": \"legacy\",\n  \"waves\": [\n"
                     "    {\"schema\":1,\"number\":1,\"offset\":13,\"size\":48,\"declaredSize\":"
                     "40,\"extent\":\"declared\"," +
                         kWholeMarks +
                         "\"duplicateOf\":null,\"form\":\"RIFF\",\"formType\":\"WAVE\","
                         "\"legacyFinds\":true,\"legacyMiss\":null}\n"
                         "  ]\n}\n",
                     "tavrolin: 1 wave in " + name + "\n"}));
}

// The report replaces a link at its path instead of writing through it, a
// CSV report keeps spreadsheets from running a cell as a formula, and a
// report that cannot be made says why.
TEST_F(CliTest, TheReportReplacesALinkGuardsFormulasAndNamesTheReasonItFails) {
  Write("=1+1.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  Folder("out");
  const std::string target = Write("target.txt", Bytes(10, 'k'));
  std::filesystem::create_symlink("target.txt", scratch_ / "r.csv");
  EXPECT_EQ(
      RunTavrolin({"search", "=1+1.bin", "-o", "out", "-q", "--report", "r.csv"}, scratch_.Path()),
      (Outcome{0, "", ""}));
  EXPECT_EQ(ReadBytes(target), Bytes(10, 'k'));
  EXPECT_FALSE(std::filesystem::is_symlink(scratch_ / "r.csv"));
  const std::string csv = ReadText(scratch_ / "r.csv");
  EXPECT_NE(csv.find("\r\nwave,1,out/Wav00001.WAV,,'=1+1.bin,,1,"), std::string::npos) << csv;

  Folder("r2.jsonl");
  const Outcome folder = RunTavrolin(
      {"search", "=1+1.bin", "-o", "out", "-q", "--report", "r2.jsonl"}, scratch_.Path());
  EXPECT_EQ(folder.status, 2) << folder;
  EXPECT_TRUE(folder.err.starts_with("tavrolin: r2.jsonl: ")) << folder;

  // A link to a device is the system's name for it (as /dev/stdout is): it
  // used to be removed, as root, and a plain file put in its place.
  std::filesystem::create_symlink("/dev/null", scratch_ / "null.csv");
  const Outcome device = RunTavrolin(
      {"search", "=1+1.bin", "-o", "out", "-q", "--report", "null.csv"}, scratch_.Path());
  EXPECT_EQ(device.status, 2) << device;
  EXPECT_EQ(device.err, "tavrolin: null.csv: not a regular file\n") << device;
  EXPECT_TRUE(std::filesystem::is_symlink(scratch_ / "null.csv"));
}

// verify checks each output a report names; each row spoils one thing
// after a search of two waves (and a CSV report of the same run).
TEST_F(CliTest, VerifyTellsEachOutputThatIsNotAsTheReportRecorded) {
  const std::string data = Write(
      "data.bin", DataBuilder().Fill(13, 1).Add(Wave(60, 1)).Add(Wave(80, 2)).Fill(40, 3).Build());
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::function<void()> spoil;
    Outcome expected;
  };
  const auto replaceInReport = [this](const std::string& from, const std::string& to) {
    std::string text = ReadText(scratch_ / "r.jsonl");
    text.replace(text.find(from), from.size(), to);
    std::ofstream(scratch_ / "r.jsonl", std::ios::binary) << text;
  };
  const std::string first = "out/Wav00001.WAV";
  const std::string allGood = "2 outputs checked: all as recorded\n";
  const Row rows[] = {
      {"all as recorded", {"verify", "r.jsonl"}, [] {}, {0, allGood, ""}},
      {"all as recorded, the data files too",
       {"verify", "r.jsonl", "--data"},
       [] {},
       {0, allGood, ""}},
      {"the CSV report of the same run", {"verify", "r.csv", "--data"}, [] {}, {0, allGood, ""}},
      {"a byte changed",
       {"verify", "r.csv"},
       [&] {
         Bytes bytes = ReadBytes(scratch_ / first);
         bytes[30] ^= 1;
         WriteBytes(scratch_ / first, bytes);
       },
       {1, first + ": changed\n2 outputs checked: 1 not as recorded\n", ""}},
      {"a file missing",
       {"verify", "r.jsonl"},
       [&] { std::filesystem::remove(scratch_ / "out/Wav00002.WAV"); },
       {1, "out/Wav00002.WAV: missing\n2 outputs checked: 1 not as recorded\n", ""}},
      {"a file cut",
       {"verify", "r.jsonl"},
       [&] { std::filesystem::resize_file(scratch_ / first, 50); },
       {1,
        first + ": size differs (50 bytes, the report says 68)\n2 outputs checked: 1 not as "
                "recorded\n",
        ""}},
      {"the data file changed since",
       {"verify", "r.jsonl", "--data"},
       [&] {
         Bytes bytes = ReadBytes(data);
         bytes[13 + 30] ^= 1;
         WriteBytes(data, bytes);
       },
       {1, first + ": differs from its data file\n2 outputs checked: 1 not as recorded\n", ""}},
      {"the data file gone",
       {"verify", "r.jsonl", "--data"},
       [&] { std::filesystem::remove(data); },
       {0,
        "data.bin: data file not there; its waves not compared with it\n2 outputs checked: all "
        "as recorded; 2 not compared with their data files\n",
        ""}},
      {"the report of a stopped run",
       {"verify", "r.jsonl"},
       [&] { replaceInReport("\"ended\":\"end of data\"", "\"ended\":\"stopped\""); },
       {0, "2 outputs checked: all as recorded; its run stopped before the end of its data\n", ""}},
      {"the report of a run that never ended",
       {"verify", "r.jsonl"},
       [&] { replaceInReport("\"record\":\"end\"", "\"record\":\"warning\""); },
       {0,
        "2 outputs checked: all as recorded; the report has no closing record (its run did "
        "not end)\n",
        ""}},
      {"no report there",
       {"verify", "gone.jsonl"},
       [] {},
       {1, "", "tavrolin: gone.jsonl: No such file or directory\n"}},
      {"a line that is no record",
       {"verify", "r.jsonl"},
       [&] { replaceInReport("{\"record\":\"end\"", "{\"recor\":\"end\""); },
       {1, "", "tavrolin: r.jsonl: line 4 is no record of the report\n"}},
      {"not a report's name",
       {"verify", "r.txt"},
       [] {},
       {2, "",
        "tavrolin: the report to verify must end in .jsonl or .csv\nTry 'tavrolin verify "
        "--help' for more information.\n"}},
  };
  const Bytes original = ReadBytes(data);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteBytes(data, original);
    std::filesystem::remove_all(scratch_ / "out");
    Folder("out");
    for (const char* report : {"r.jsonl", "r.csv"}) {
      ASSERT_EQ(RunTavrolin({"search", "data.bin", "-o", "out", "-q", "--report", report},
                            scratch_.Path())
                    .status,
                0);
    }
    row.spoil();
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path()), row.expected);
  }
}

// A disc copied from Windows into a folder: mixed-case names, a hidden file.
class BatchTest : public CliTest {
 protected:
  // The scratch folder of the base class and waves_ are both ready when this body runs. Music.bin
  // holds the first two waves; the hidden file and OPENING.bin each hold the third, so the files
  // written show which entries were scanned.
  BatchTest() {
    Write("disc/Data/Music.bin",
          DataBuilder().Fill(13, 1).Add(waves_[0]).Add(waves_[1]).Fill(40, 2).Build());
    Write("disc/data2/.Voice.bin", DataBuilder().Fill(13, 1).Add(waves_[2]).Fill(40, 2).Build());
    Write("disc/Movie/OPENING.bin", DataBuilder().Fill(13, 1).Add(waves_[2]).Fill(40, 2).Build());
    Folder("out");
  }
  const std::vector<Bytes> waves_ = {Wave(100, 1), Wave(200, 2), Wave(300, 3)};
};

// Entries name files by Windows paths in other letter case than on disk, and are found all the
// same. Base sets the start of the output names, numbers run on across entries, and the disc's
// name heads stderr. In the second run, "--drive e:" picks its folder from TAVROLIN_DRIVE_E.
TEST_F(BatchTest, ScansEveryEntryOnTheFolderThatStandsForTheDrive) {
  Write("a.ini", Text("[Tavrolin]\r\nName=サンプル ディスク\r\nBase=Track\r\nFiles=2\r\n"
                      "File1=\\DATA\\MUSIC.BIN\r\nFile2=\\movie\\opening.bin\r\n"));
  const Outcome expected{
      0, "out/Track00001.WAV\nout/Track00002.WAV\nout/Track00003.WAV\n",
      "サンプル ディスク\ntavrolin: 3 waves (624 bytes) written into out; finished\n"};
  EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--root", "disc", "-o", "out"}, scratch_.Path()),
            expected);
  for (std::size_t i = 0; i < waves_.size(); ++i) {
    EXPECT_EQ(ReadBytes(scratch_ / "out/Track0000" + std::to_string(i + 1) + ".WAV"), waves_[i]);
  }
  // The drive's folder from the environment, and quiet: nothing at all.
  EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--drive", "e:", "-o", "out", "-q"}, scratch_.Path(),
                        {{"TAVROLIN_DRIVE_E=" + (scratch_ / "disc")}}),
            (Outcome{0, "", ""}));
}

// The leading dot marks a hidden file. The second entry matches it apart from case, and the
// message shows the name as spelled on disk, yet it counts as not found. The run stops there: the
// third entry exists, but no third wave is written.
TEST_F(BatchTest, AHiddenFileIsNotFoundAndTheRunExitsOne) {
  Write("a.ini", Text("[Tavrolin]\nName=Disc\nFiles=3\nFile1=\\Data\\Music.bin\n"
                      "File2=\\DATA2\\.VOICE.BIN\nFile3=\\Movie\\OPENING.bin\n"));
  EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--root", "disc", "-o", "out"}, scratch_.Path()),
            (Outcome{1, "out/Wave00001.WAV\nout/Wave00002.WAV\n",
                     "Disc\ndisc/data2/.Voice.bin\nが見つかりません\n"
                     "tavrolin: disc/data2/.Voice.bin: hidden files are not looked at\n"
                     "tavrolin: 2 waves (316 bytes) written into out; stopped by a failure\n"}));
  EXPECT_EQ(ListFolder(scratch_ / "out"),
            (std::vector<std::string>{"Wave00001.WAV", "Wave00002.WAV"}));
}

// A settings file and an output folder whose names drive the terminal: shown
// quoted there, byte for byte through pipes.
TEST_F(BatchTest, NamesThatDriveATerminalAreQuotedOnATerminalOnly) {
  // The disc's name holds a sequence that sets a terminal's title, and the second entry one that
  // clears the screen. That entry names no existing file, so its name also appears in the error
  // messages.
  Write("a.ini", Text("[Tavrolin]\nName=Disc\x1B]0;owned\x07\nFiles=2\n"
                      "File1=\\Data\\Music.bin\nFile2=\\\x1B[2J.bin\n"));
  const std::string out = "out\x1B[31m";
  Folder(out);
  const std::vector<std::string> arguments{"batch", "a.ini", "--root", "disc", "-o", out};
  // Through pipes the bytes are passed on unchanged, so that a program reading the names gets ones
  // it can open.
  EXPECT_EQ(
      RunTavrolin(arguments, scratch_.Path()),
      (Outcome{1, out + "/Wave00001.WAV\n" + out + "/Wave00002.WAV\n",
               "Disc\x1B]0;owned\x07\ndisc/\x1B[2J.bin\nが見つかりません\n"
               "tavrolin: disc/\x1B[2J.bin: No such file or directory\n"
               "tavrolin: 2 waves (316 bytes) written into out\x1B[31m; stopped by a failure\n"}));

  // Both streams share one terminal, so everything is in shown.out. The test looks for single
  // pieces and does not depend on how the two streams interleave.
  const Outcome shown =
      RunTavrolin(arguments, scratch_.Path(), {.environment = {}, .streams = Streams::Terminal});
  EXPECT_EQ(shown.status, 1);
  // The quoting is that of a shell: an escape byte becomes $'\033' and a bell $'\a', with the
  // plain parts in single quotes around them.
  for (const char* quoted :
       {"'Disc'$'\\033'']0;owned'$'\\a'\n", "'out'$'\\033''[31m/Wave00001.WAV'\n",
        "'disc/'$'\\033''[2J.bin'\nが見つかりません\n",
        "tavrolin: 'disc/'$'\\033''[2J.bin': No such file or directory\n",
        "written into 'out'$'\\033''[31m'; stopped by a failure\n"}) {
    EXPECT_NE(shown.out.find(quoted), std::string::npos) << quoted << "\n" << shown;
  }
  // Quoted names alone would not be enough; the raw sequences must also be absent from everything
  // shown.
  for (const char* raw : {"\x1B]", "\x1B[2J", "\x1B[31m"}) {
    EXPECT_EQ(shown.out.find(raw), std::string::npos) << shown;
  }
}

// Reading follows links: a link to a file is that file, as a data file, a
// settings file or an entry's last part; a link to a folder or to nothing is none.
TEST_F(BatchTest, ALinkToAFileIsReadAsThatFile) {
  namespace fs = std::filesystem;
  // A relative link target is resolved from the folder the link is in: this one means
  // disc/Data/Music.bin, while the next, in the scratch folder, spells out the whole way.
  fs::create_symlink("Music.bin", scratch_ / "disc/Data/Linked.bin");
  fs::create_symlink("disc/Data/Music.bin", scratch_ / "music-link.bin");
  Write("a.ini", Text("[Tavrolin]\nFiles=1\nFile1=\\DATA\\LINKED.BIN\n"));
  fs::create_symlink("a.ini", scratch_ / "settings-link.ini");
  fs::create_symlink("disc/Data", scratch_ / "folder-link");
  fs::create_symlink("absent.bin", scratch_ / "dangling.bin");

  const Outcome listed = RunTavrolin({"list", "music-link.bin"}, scratch_.Path());
  EXPECT_EQ(listed.status, 0) << listed;
  // One line for each wave, and Music.bin holds two.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed;
  EXPECT_EQ(RunTavrolin({"search", "music-link.bin", "-o", "out", "-q"}, scratch_.Path()),
            (Outcome{0, "", ""}));
  EXPECT_EQ(ListFolder(scratch_ / "out"),
            (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  Folder("out2");
  // Two links in one run: the settings file is reached through one, and its single entry, again in
  // other letter case, through another.
  EXPECT_EQ(RunTavrolin({"batch", "settings-link.ini", "--root", "disc", "-o", "out2", "-q"},
                        scratch_.Path()),
            (Outcome{0, "", ""}));
  EXPECT_EQ(ReadBytes(scratch_ / "out2/Wave00002.WAV"), waves_[1]);
  // The reason is that of what the link leads to: a link to a folder reads as a folder, and a link
  // to nothing as a missing file.
  const std::pair<const char*, const char*> notFiles[] = {
      {"folder-link", "Is a directory"}, {"dangling.bin", "No such file or directory"}};
  for (const auto& [name, reason] : notFiles) {
    EXPECT_EQ(RunTavrolin({"search", name, "-o", "out"}, scratch_.Path()),
              (Outcome{2, "",
                       std::string("ターゲットファイルが見つかりません。\ntavrolin: ") + name +
                           ": " + reason + "\n"}))
        << name;
  }
}

TEST_F(BatchTest, UnusableSettingsAreRefusedBeforeAnything) {
  // Base values that hide the names or disguise them: a leading dot, a line
  // break, characters that show as nothing.
  for (const char* settings : {"[Tavrolin]\nFiles=0\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=70000\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=..\\..\\x\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=.Track\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=A\u2028B\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=A\u2029B\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=A\u200BB\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=A\u2060\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=\uFEFFA\nFile1=\\Data\\Music.bin\n"}) {
    Write("a.ini", Text(settings));
    EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--root", "disc", "-o", "out"}, scratch_.Path()),
              (Outcome{1, "",
                       "設定ファイルが読み込めません\n"
                       "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"}))
        << settings;
  }
  EXPECT_TRUE(ListFolder(scratch_ / "out").empty());
}

// A report over an input replaced it, and a later data file standing at an
// earlier one's output name was replaced before it was read, both with exit
// 0. Every input stays byte for byte.
TEST_F(BatchTest, NoRunEverReplacesOneOfItsInputs) {
  namespace fs = std::filesystem;
  const Bytes data = DataBuilder().Fill(13, 1).Add(waves_[0]).Add(waves_[1]).Fill(40, 2).Build();
  Write("sounds.csv", data);
  Write("sounds.jsonl", data);
  fs::create_symlink("sounds.csv", scratch_ / "link.csv");
  Write("disc/Data/List.csv", data);
  Write("a.ini", Text("[Tavrolin]\nFiles=2\nFile1=\\Data\\Music.bin\nFile2=\\Data\\List.csv\n"));
  fs::create_symlink("a.ini", scratch_ / "settings.csv");
  struct Report {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Report reports[] = {
      {{"search", "sounds.csv", "--report", "sounds.csv"},
       "the report sounds.csv and the data file sounds.csv"},
      {{"search", "disc/Data/Music.bin", "sounds.jsonl", "--report", "./sounds.jsonl"},
       "the report ./sounds.jsonl and the data file sounds.jsonl"},
      {{"search", "sounds.csv", "--report", "link.csv"},
       "the report link.csv and the data file sounds.csv"},
      {{"batch", "a.ini", "--root", "disc", "--report", "settings.csv"},
       "the report settings.csv and the settings file a.ini"},
      {{"batch", "a.ini", "--root", "disc", "--report", "./disc/Data/List.csv"},
       "the report ./disc/Data/List.csv and the data file disc/Data/List.csv"},
  };
  for (const Report& row : reports) {
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"-o", "out"});
    EXPECT_EQ(RunTavrolin(arguments, scratch_.Path()),
              (Outcome{2, "", "tavrolin: " + row.err + " are the same file\n"}))
        << ::testing::PrintToString(arguments);
  }
  EXPECT_TRUE(ListFolder(scratch_ / "out").empty());

  // Output names that lead to a data file or the settings file of the run:
  // the scan fails there as it does at the file being scanned.
  Write("out/Wav00002.WAV", data);
  Write("out/Wave00002.WAV", data);
  Write("out/Wave00003.WAV", Text("[Tavrolin]\nFiles=2\nFile1=\\first.bin\nFile2=\\first.bin\n"));
  Write("out/first.bin", data);
  Write("out/b.ini", Text("[Tavrolin]\nFiles=2\nFile1=\\first.bin\nFile2=\\Wave00002.WAV\n"));
  struct Output {
    std::vector<std::string> arguments;
    std::string written;  // the waves written before the failure
    std::string cause;
  };
  const Output outputs[] = {
      {{"search", "sounds.csv", "out/Wav00002.WAV", "-o", "out"},
       "out/Wav00001.WAV\n",
       "out/Wav00002.WAV: is a data file of this run"},
      {{"batch", "out/b.ini", "--root", "out", "-o", "out"},
       "out/Wave00001.WAV\n",
       "out/Wave00002.WAV: is a data file of this run"},
      {{"batch", "out/Wave00003.WAV", "--root", "out", "-o", "out"},
       "out/Wave00001.WAV\nout/Wave00002.WAV\n",
       "out/Wave00003.WAV: is the settings file of this run"},
  };
  for (const Output& row : outputs) {
    const Outcome outcome = RunTavrolin(row.arguments, scratch_.Path());
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_EQ(outcome.out, row.written) << outcome;
    EXPECT_TRUE(outcome.err.find("ファイルアクセスエラーです。\ntavrolin: " + row.cause + "\n") !=
                std::string::npos)
        << outcome;
  }
  for (const char* input :
       {"sounds.csv", "sounds.jsonl", "disc/Data/List.csv", "out/Wav00002.WAV", "out/first.bin"}) {
    EXPECT_EQ(ReadBytes(scratch_ / input), data) << input;
  }
  EXPECT_EQ(ReadText(scratch_ / "out/Wave00003.WAV"),
            "[Tavrolin]\nFiles=2\nFile1=\\first.bin\nFile2=\\first.bin\n");
}

// Waits for the name to appear, which says that the file was created, not that it is complete.
// After 60 seconds it simply returns and leaves it to the checks that follow to fail.
void WaitForFile(const std::string& path) {
  // Bounded only so that a broken binary cannot hang the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A data file whose second wave is long: 128 MiB of a sparse file's hole,
// so that a run can be met while it copies.
class LongCopyTest : public CliTest {
 protected:
  // The value of the wave's size field. The whole wave is 8 bytes longer, 134217736, as the field
  // does not count the form's first 8 bytes.
  static constexpr std::int32_t kLongRiffSize = 128 * 1024 * 1024;

  LongCopyTest() {
    source_ = Write("data.bin", head_);
    // Opened for reading and writing, because opening for writing alone would truncate the head
    // just written. Writing the tail far past the end leaves a hole that reads as zeros and takes
    // next to no disk space.
    std::fstream file(source_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(tailAt_));
    file.write(reinterpret_cast<const char*>(tail_.data()),
               static_cast<std::streamsize>(tail_.size()));
    file.close();
    Folder("out");
  }

  // A search run into out/, once it copies the long wave (too long to be
  // written ahead: the run copies it itself, so that a stop is met at once).
  std::unique_ptr<Child> StartCopying() {
    auto child = std::make_unique<Child>(
        std::vector<std::string>{"search", "data.bin", "-o", "out"}, scratch_.Path());
    // The order matters: once the first name is on stdout and the second file exists, the long
    // copy has begun. A signal sent earlier could meet the run before it and stop it one wave
    // short.
    child->WaitForOutput("out/Wav00001.WAV\n");
    WaitForFile(scratch_ / "out/Wav00002.WAV");
    return child;
  }

  // The long wave as written: its header, then nothing but zeros.
  void ExpectLongWaveWhole() {
    const std::string second = scratch_ / "out/Wav00002.WAV";
    // ASSERT leaves just this function, so with a wrong length the content is not read, but the
    // calling test goes on with its own checks.
    ASSERT_EQ(std::filesystem::file_size(second), std::uint64_t{kLongRiffSize} + 8);
    std::ifstream written(second, std::ios::binary);
    // RiffHeader gives 15 bytes, and the hole starts right after them.
    Bytes header(15);
    written.read(reinterpret_cast<char*>(header.data()), 15);
    EXPECT_EQ(header, RiffHeader(kLongRiffSize)) << "header";
    std::vector<char> chunk(1 << 20);
    std::uint64_t nonZero = 0;
    // The last read comes up short and fails, though it still delivered bytes; gcount catches that
    // rest, and the loop ends when nothing more was read.
    while (written.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
           written.gcount() > 0) {
      // Counted instead of checked one by one, so a damaged copy gives one failure with a number
      // and not millions of them.
      for (std::streamsize i = 0; i < written.gcount(); ++i)
        nonZero += chunk[static_cast<std::size_t>(i)] != 0;
    }
    EXPECT_EQ(nonZero, 0u) << "the body is the data file's hole";
  }

  // The data file is as it was: its length, its head and its tail.
  void ExpectSourceUnchanged() {
    // Checks the length and the two written parts; the hole between them is not read.
    EXPECT_EQ(std::filesystem::file_size(source_), tailAt_ + tail_.size());
    std::ifstream data(source_, std::ios::binary);
    Bytes headNow(head_.size()), tailNow(tail_.size());
    data.read(reinterpret_cast<char*>(headNow.data()),
              static_cast<std::streamsize>(headNow.size()));
    data.seekg(static_cast<std::streamoff>(tailAt_));
    data.read(reinterpret_cast<char*>(tailNow.data()),
              static_cast<std::streamsize>(tailNow.size()));
    EXPECT_EQ(headNow, head_);
    EXPECT_EQ(tailNow, tail_);
  }

  const Bytes first_ = Wave(1000, 1);
  const Bytes head_ = DataBuilder().Fill(13, 1).Add(first_).Add(RiffHeader(kLongRiffSize)).Build();
  // Holds a third complete wave after the long one, so a run that did not stop would write
  // Wav00003.WAV.
  const Bytes tail_ = DataBuilder().Fill(3, 1).Add(Wave(100, 3)).Fill(40, 2).Build();
  // The first byte after the long wave. The wave is kLongRiffSize + 8 bytes, of which the 15 of
  // its header are already in head_, leaving kLongRiffSize - 7 for the hole. first_, head_ and
  // tail_ must stay declared before the members that use them, since members are initialised in
  // that order.
  const std::uint64_t tailAt_ = head_.size() + static_cast<std::uint64_t>(kLongRiffSize) - 7;
  std::string source_;
};

// Ctrl-C, SIGTERM or SIGHUP while a long wave is copied: that wave is
// finished, nothing after it. SIGTERM and SIGHUP used to end the run at once.
TEST_F(LongCopyTest, AStopSignalFinishesTheWaveBeingCopied) {
  // The name is the wording expected in the summary; the exit status is 128 plus the number, as
  // shells report it: 130, 143 and 129.
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    SCOPED_TRACE(name);
    // The files of the signal before must go, or WaitForFile would find the old Wav00002.WAV and
    // return before this run's copy has begun.
    std::filesystem::remove_all(scratch_ / "out");
    Folder("out");
    const std::unique_ptr<Child> child = StartCopying();
    // Sent just once: a second signal would end the copy at once and leave the wave incomplete.
    child->Signal(number);
    // Finish returns once the long wave is complete. The total is 1008 + 134217736 = 134218744
    // bytes.
    EXPECT_EQ(child->Finish(),
              (Outcome{128 + number, "out/Wav00001.WAV\nout/Wav00002.WAV\n",
                       "tavrolin: 2 waves (134218744 bytes) written into out; stopped by " + name +
                           "\n"}));
    EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00001.WAV"), first_);
    ExpectLongWaveWhole();
    // No Wav00003.WAV, although the tail holds one more wave.
    EXPECT_EQ(ListFolder(scratch_ / "out"),
              (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  }
  ExpectSourceUnchanged();
}

// A second signal does not wait for the copy: a 64-byte data file whose size
// field says 0x7FFFFFFF made even it wait for 2 GiB of zeros.
TEST_F(CliTest, ASecondStopSignalEndsTheCopyAtOnce) {
  // The 15-byte header and 49 zeros make the 64 bytes; everything the wave declares beyond them
  // has to be written as zeros, which takes long enough to be interrupted.
  Write("data.bin", DataBuilder().Add(RiffHeader(0x7FFFFFFF)).Fill(49, 0).Build());
  Folder("out");
  const std::string wave = scratch_ / "out/Wav00001.WAV";
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    // Removes the incomplete file of the signal before, so that the wait below is for this run's
    // file.
    std::filesystem::remove(wave);
    Child child({"search", "data.bin", "-o", "out"}, scratch_.Path());
    WaitForFile(wave);
    // The first signal asks for a stop after the wave and the next one ends the copy; repeating
    // until the child is gone makes sure that at least two arrive.
    child.SignalUntilGone(number);
    // The unfinished wave is not listed on stdout, and one line naming it as incomplete takes the
    // place of the summary.
    EXPECT_EQ(child.Finish(),
              (Outcome{128 + number, "",
                       "tavrolin: out/Wav00001.WAV: stopped while written, left incomplete\n"}));
    // Shorter than the declared length plus 8, so the copy really was cut off and did not finish
    // just before the signal.
    EXPECT_LT(std::filesystem::file_size(wave), std::uint64_t{0x7FFFFFFF} + 8);
  }
}

// A stop used to wait for a reader of stdout that does not read: the name
// of each file written blocked on the full pipe, and the signal with it.
TEST_F(CliTest, AStopIsActedOnWhileStdoutIsABlockedPipe) {
  DataBuilder data;
  // More names than a pipe holds.
  for (int i = 0; i < 6000; ++i) data.Fill(13, 1).Add(Wave(100, static_cast<std::uint8_t>(i)));
  Write("many.bin", data.Fill(40, 2).Build());
  Folder("out");
  Child child({"search", "many.bin", "-o", "out"}, scratch_.Path());
  // Stuck once the folder stops growing.
  std::size_t written = 0;
  for (std::size_t now = 1; now != written;) {
    written = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    now = ListFolder(scratch_ / "out").size();
  }
  ASSERT_LT(written, 6000u) << "stdout never blocked";
  child.Signal(SIGINT);
  EXPECT_TRUE(child.GoneWithin(std::chrono::seconds(1)));
  EXPECT_EQ(child.Finish().status, 130);
}

// A stop while a quiet stream was still being kept ended search with no
// closing line, unlike a stop at any later point.
TEST_F(CliTest, AStopWhileAStreamIsKeptEndsWithTheClosingLine) {
  const std::string fifo = scratch_ / "quiet";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Folder("out");
  Outcome outcome;
  // A signal that comes before the program takes it ends any process: wait
  // longer on a busy machine. Opened for writing too, the FIFO never ends.
  for (const int settle : {300, 1000, 3000}) {
    Child child({"search", "-", "-o", "out"}, scratch_.Path(), WithInput(fifo, O_RDWR));
    std::this_thread::sleep_for(std::chrono::milliseconds(settle));
    child.Signal(SIGINT);
    outcome = child.Finish();
    if (outcome.status != -1) break;
  }
  EXPECT_EQ(
      outcome,
      (Outcome{130, "", "tavrolin: 0 waves (0 bytes) written into out; stopped by Ctrl-C\n"}));
}

// One run's files were replaced by another's writing into the same folder.
TEST_F(LongCopyTest, TheOutputFolderIsHeldForTheWholeRun) {
  const std::unique_ptr<Child> child = StartCopying();
  // SIGSTOP cannot be caught or ignored, so the first run is frozen with the folder still held,
  // however fast the machine copies.
  child->Signal(SIGSTOP);  // mid-copy for as long as the second run takes
  // Refused with exit 2 before anything is written; the check of the long wave below confirms that
  // the first run's file was not touched.
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "out/", "-q"}, scratch_.Path()),
            (Outcome{2, "", "tavrolin: out/: the output folder is in use by another run\n"}));
  // Sent while the child is stopped, SIGINT stays pending until SIGCONT lets it run. In the other
  // order the copy could finish and the run go on to the next wave before the signal came.
  child->Signal(SIGINT);
  child->Signal(SIGCONT);
  // 128 + SIGINT: the held run stops in the ordinary way, with the wave it was copying finished.
  EXPECT_EQ(child->Finish().status, 130);
  ExpectLongWaveWhole();
  // Free again once the run is over.
  EXPECT_EQ(RunTavrolin({"list", "data.bin"}, scratch_.Path()).status, 0);
  // Takes the lock itself: LOCK_NB makes flock fail at once instead of waiting if some process
  // still holds the folder. Closing the descriptor gives the lock back.
  const int folder = open((scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  close(folder);
}

// The cases whose messages come from the windows' code, in English: the same
// exits, the English of each message, the system's reason and the closing
// line as they always are.
TEST_F(BatchTest, InEnglishEveryCaseExitsAsInJapaneseWithEnglishMessages) {
  Write("20.bin", Filler(20, 1));
  Write("a.ini", Text("[Tavrolin]\nFiles=1\n"));
  Write("hidden.ini", Text("[Tavrolin]\nName=Disc\nFiles=2\nFile1=\\Data\\Music.bin\n"
                           "File2=\\DATA2\\.VOICE.BIN\n"));
  Write("none.ini", Text("[Tavrolin]\nFiles=0\n"));
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  Write("big.bin", DataBuilder().Fill(13, 1).Add(Wave(5000)).Fill(40, 3).Build());
  Folder("taken/Wav00001.WAV");
  const std::vector<std::string> english = {"LC_ALL=C"};
  struct Row {
    std::vector<std::string> arguments;
    Outcome outcome;
    Start start;
  };
  const Row rows[] = {
      {{"search", ""}, {2, "", "Enter the name of the target file.\n"}, {english}},
      {{"search", "none.bin"},
       {2, "", "The target file was not found.\ntavrolin: none.bin: No such file or directory\n"},
       {english}},
      {{"list", "20.bin"},
       {2, "", "The target file holds no data.\ntavrolin: 20.bin: too short to hold a wave\n"},
       {english}},
      {{"batch", "", "--root", "."}, {2, "", "Enter the name of the settings file.\n"}, {english}},
      {{"batch", "gone.ini", "--root", "."},
       {2, "", "The settings file was not found.\ntavrolin: gone.ini: No such file or directory\n"},
       {english}},
      {{"batch", "a.ini", "--drive", "", "--root", "."}, {2, "", "Enter the drive.\n"}, {english}},
      {{"batch", "none.ini", "--root", "disc", "-o", "out"},
       {1, "",
        "The settings file cannot be read\n"
        "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"},
       {english}},
      {{"batch", "hidden.ini", "--root", "disc", "-o", "out"},
       {1, "out/Wave00001.WAV\nout/Wave00002.WAV\n",
        "Disc\ndisc/data2/.Voice.bin\nwas not found\n"
        "tavrolin: disc/data2/.Voice.bin: hidden files are not looked at\n"
        "tavrolin: 2 waves (316 bytes) written into out; stopped by a failure\n"},
       {english}},
      {{"search", "data.bin", "-o", "taken"},
       {1, "",
        "The output file cannot be opened.\n"
        "tavrolin: taken/Wav00001.WAV: File exists\n"
        "tavrolin: 0 waves (0 bytes) written into taken; stopped by a failure\n"},
       {english}},
      {{"search", "big.bin", "-o", "out"},
       {1, "",
        "File access error.\n"
        "tavrolin: out/Wav00001.WAV: File too large\n"
        "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"},
       {english, Streams::Pipes, 1000}},
      // The variables in gettext's order choose the language.
      {{"search", ""},
       {2, "", "Enter the name of the target file.\n"},
       {{"LC_ALL=", "LANG=en_US.UTF-8"}}},
      {{"search", ""}, {2, "", "Enter the name of the target file.\n"}, {{"LC_ALL=POSIX"}}},
      {{"search", ""},
       {2, "", "Enter the name of the target file.\n"},
       {{"LC_ALL=", "LC_MESSAGES=de_DE.UTF-8", "LANG=ja_JP.UTF-8"}}},
      {{"search", ""},
       {2, "", "Enter the name of the target file.\n"},
       {{"LANGUAGE=en", "LC_ALL=ja_JP.UTF-8"}}},
      {{"search", ""},
       {2, "", "ターゲットファイル名を入力してください。\n"},
       {{"LANGUAGE=de:ja", "LC_ALL=C"}}},
      {{"search", ""},
       {2, "", "ターゲットファイル名を入力してください。\n"},
       {{"LC_ALL=", "LANG=ja_JP.eucJP"}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path(), row.start), row.outcome)
        << ::testing::PrintToString(row.arguments) << " "
        << ::testing::PrintToString(row.start.environment);
  }
}

}  // namespace
}  // namespace tavrolin::testing

// The real tavrolin binary, run on files written by the tests, one scratch
// folder per test: exit status, stdout and stderr compared whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

struct Outcome {
  int status = -1;  // the exit status; -1 when killed by a signal
  std::string out;
  std::string err;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  return os << "status " << outcome.status << "\n--- stdout\n"
            << outcome.out << "--- stderr\n"
            << outcome.err;
}

// A running tavrolin with its stdout and stderr on pipes.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::string& folder,
        const std::vector<std::string>& environment = {}) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(errPipe[0]);
      if (chdir(folder.c_str()) != 0) _exit(126);
      ::unsetenv("TAVROLIN_DRIVE_Q");
      for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> argv{const_cast<char*>(TAVROLIN_BINARY)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(TAVROLIN_BINARY, argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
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

  Outcome Finish() {
    while (Pump()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome_;
  }

 private:
  // One wait for either pipe; false once both are closed.
  bool Pump() {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    poll(fds, 2, -1);
    Drain(out_, fds[0].revents, outcome_.out);
    Drain(err_, fds[1].revents, outcome_.err);
    return true;
  }
  static void Drain(int& fd, short events, std::string& into) {
    if (fd < 0 || events == 0) return;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      close(fd);
      fd = -1;
    } else {
      into.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  Outcome outcome_;
};

Outcome RunTavrolin(const std::vector<std::string>& arguments, const std::string& folder,
                    const std::vector<std::string>& environment = {}) {
  return Child(arguments, folder, environment).Finish();
}

class CliTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = scratch_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
  }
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
        "tavrolin 1.1.0\nCopyright 2026 Tavrolin developers. MIT licence: free to use, change "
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
      {{"batch"},
       {2, "", "tavrolin: missing SETTINGS\nTry 'tavrolin batch --help' for more information.\n"}},
      {{"batch", "a.ini"},
       {2, "",
        "tavrolin: no folder stands for drive 'Q:': give --root DIR\n"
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
  Write("a.ini", Text("[Tavrolin]\nFiles=1\n"));
  Folder("folder");
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Row rows[] = {
      {{"search", ""}, "ターゲットファイル名を入力してください。"},
      {{"search", "none.bin"}, "ターゲットファイルが見つかりません。"},
      {{"search", "folder"}, "ターゲットファイルが見つかりません。"},
      {{"search", "*.bin"}, "ターゲットファイルが見つかりません。"},
      {{"search", "20.bin"}, "ターゲットファイルにはデータがありません。"},
      {{"list", "20.bin"}, "ターゲットファイルにはデータがありません。"},
      {{"batch", "", "--root", "."}, "設定ファイル名を入力してください。"},
      {{"batch", "none.ini", "--root", "."}, "設定ファイルが見つかりません。"},
      {{"batch", "a.ini", "--drive", "", "--root", "."}, "対象ドライブを入力してください。"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunTavrolin(row.arguments, scratch_.Path()), (Outcome{2, "", row.message + "\n"}))
        << ::testing::PrintToString(row.arguments);
  }
}

TEST_F(CliTest, SearchWritesEachWaveAndNamesItOnStdout) {
  const Bytes first = PcmWave(1, 8000, 8, 3000, 1);
  const Bytes second = PcmWave(2, 44100, 16, 500, 2);
  const Bytes data =
      DataBuilder().Fill(13, 1).Add(first).Fill(5, 2).Add(second).Fill(40, 3).Build();
  const std::string source = Write("data.bin", data);
  Folder("out");
  // An older, longer file of the same name is replaced whole.
  Write("out/Wav00001.WAV", Filler(10000, 9));

  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "out/"}, scratch_.Path()),
            (Outcome{0, "out/Wav00001.WAV\nout/Wav00002.WAV\n",
                     "tavrolin: 2 waves (3588 bytes) written into out; finished\n"}));
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00001.WAV"), first);
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00002.WAV"), second);
  EXPECT_EQ(ReadBytes(source), data);

  // Quiet, into the current folder.
  const std::string here = Folder("here");
  EXPECT_EQ(RunTavrolin({"search", source, "-q"}, here), (Outcome{0, "", ""}));
  EXPECT_EQ(ListFolder(here), (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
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

TEST_F(CliTest, SearchOfSeveralFilesNumbersTheirWavesInOneSeries) {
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
  EXPECT_EQ(RunTavrolin({"search", "a.bin", "gone.bin", "-o", "later"}, scratch_.Path()),
            (Outcome{2, "", "ターゲットファイルが見つかりません。\n"}));
  EXPECT_TRUE(ListFolder(later).empty());
  // A file whose scan fails ends the series.
  EXPECT_EQ(RunTavrolin({"search", "a.bin", "b.bin", "-o", "out/Wav00002.WAV/x"}, scratch_.Path()),
            (Outcome{1, "",
                     "書き込み先ファイルがオープンできません。\n"
                     "tavrolin: 0 waves (0 bytes) written into out/Wav00002.WAV/x; stopped by a "
                     "failure\n"}));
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
        "out/Wav00002.WAV: already exists; not replaced\n"
        "tavrolin: 1 wave (108 bytes) written into out; stopped by a failure\n"}},
      {{"batch", "settings.ini", "--root", ".", "-o", "out", "--no-clobber", "-q"},
       "out/Wave00002.WAV",
       {1, "", "out/Wave00002.WAV: already exists; not replaced\n"}},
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

TEST_F(CliTest, SearchFailureExitsOne) {
  Write("data.bin", DataBuilder().Fill(13, 1).Add(Wave(60)).Fill(40, 3).Build());
  EXPECT_EQ(RunTavrolin({"search", "data.bin", "-o", "missing"}, scratch_.Path()),
            (Outcome{1, "",
                     "書き込み先ファイルがオープンできません。\n"
                     "tavrolin: 0 waves (0 bytes) written into missing; stopped by a failure\n"}));
}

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
  EXPECT_EQ(
      RunTavrolin({"list", "data.bin"}, scratch_.Path()),
      (Outcome{
          0,
          "1  offset 13  size 8044  format 1  channels 1  rate 8000  bits 8  duration 1.000 s\n"
          "2  offset 8062  size 17684  format 1  channels 2  rate 44100  bits 16  duration 0.100 "
          "s\n"
          "3  offset 25746  size 48\n",
          ""}));
  EXPECT_EQ(
      RunTavrolin({"list", "data.bin", "--json"}, scratch_.Path()),
      (Outcome{
          0,
          "{\n  \"file\": \"data.bin\",\n  \"waves\": [\n"
          "    {\"number\": 1, \"offset\": 13, \"size\": 8044, \"formatTag\": 1, \"channels\": 1, "
          "\"sampleRate\": 8000, \"bitsPerSample\": 8, \"duration\": 1.000},\n"
          "    {\"number\": 2, \"offset\": 8062, \"size\": 17684, \"formatTag\": 1, \"channels\": "
          "2, "
          "\"sampleRate\": 44100, \"bitsPerSample\": 16, \"duration\": 0.100},\n"
          "    {\"number\": 3, \"offset\": 25746, \"size\": 48}\n"
          "  ]\n}\n",
          ""}));
  EXPECT_EQ(ListFolder(scratch_.Path()), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(ReadBytes(source), data);
}

// A disc copied from Windows into a folder: mixed-case names, a hidden file.
class BatchTest : public CliTest {
 protected:
  BatchTest() {
    Write("disc/Data/Music.bin",
          DataBuilder().Fill(13, 1).Add(waves_[0]).Add(waves_[1]).Fill(40, 2).Build());
    Write("disc/data2/.Voice.bin", DataBuilder().Fill(13, 1).Add(waves_[2]).Fill(40, 2).Build());
    Write("disc/Movie/OPENING.bin", DataBuilder().Fill(13, 1).Add(waves_[2]).Fill(40, 2).Build());
    Folder("out");
  }
  const std::vector<Bytes> waves_ = {Wave(100, 1), Wave(200, 2), Wave(300, 3)};
};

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
                        {"TAVROLIN_DRIVE_E=" + (scratch_ / "disc")}),
            (Outcome{0, "", ""}));
}

TEST_F(BatchTest, AHiddenFileIsNotFoundAndTheRunExitsOne) {
  Write("a.ini", Text("[Tavrolin]\nName=Disc\nFiles=3\nFile1=\\Data\\Music.bin\n"
                      "File2=\\DATA2\\.VOICE.BIN\nFile3=\\Movie\\OPENING.bin\n"));
  EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--root", "disc", "-o", "out"}, scratch_.Path()),
            (Outcome{1, "out/Wave00001.WAV\nout/Wave00002.WAV\n",
                     "Disc\ndisc/data2/.Voice.bin\nが見つかりません\n"
                     "tavrolin: 2 waves (316 bytes) written into out; stopped by a failure\n"}));
  EXPECT_EQ(ListFolder(scratch_ / "out"),
            (std::vector<std::string>{"Wave00001.WAV", "Wave00002.WAV"}));
}

// Reading follows links: a link to a file is that file, as a data file, a
// settings file or an entry's last part; a link to a folder or to nothing is none.
TEST_F(BatchTest, ALinkToAFileIsReadAsThatFile) {
  namespace fs = std::filesystem;
  fs::create_symlink("Music.bin", scratch_ / "disc/Data/Linked.bin");
  fs::create_symlink("disc/Data/Music.bin", scratch_ / "music-link.bin");
  Write("a.ini", Text("[Tavrolin]\nFiles=1\nFile1=\\DATA\\LINKED.BIN\n"));
  fs::create_symlink("a.ini", scratch_ / "settings-link.ini");
  fs::create_symlink("disc/Data", scratch_ / "folder-link");
  fs::create_symlink("absent.bin", scratch_ / "dangling.bin");

  const Outcome listed = RunTavrolin({"list", "music-link.bin"}, scratch_.Path());
  EXPECT_EQ(listed.status, 0) << listed;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed;
  EXPECT_EQ(RunTavrolin({"search", "music-link.bin", "-o", "out", "-q"}, scratch_.Path()),
            (Outcome{0, "", ""}));
  EXPECT_EQ(ListFolder(scratch_ / "out"),
            (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  Folder("out2");
  EXPECT_EQ(RunTavrolin({"batch", "settings-link.ini", "--root", "disc", "-o", "out2", "-q"},
                        scratch_.Path()),
            (Outcome{0, "", ""}));
  EXPECT_EQ(ReadBytes(scratch_ / "out2/Wave00002.WAV"), waves_[1]);
  for (const char* name : {"folder-link", "dangling.bin"}) {
    EXPECT_EQ(RunTavrolin({"search", name, "-o", "out"}, scratch_.Path()),
              (Outcome{2, "", "ターゲットファイルが見つかりません。\n"}))
        << name;
  }
}

TEST_F(BatchTest, UnusableSettingsAreRefusedBeforeAnything) {
  for (const char* settings : {"[Tavrolin]\nFiles=0\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=70000\nFile1=\\Data\\Music.bin\n",
                               "[Tavrolin]\nFiles=1\nBase=..\\..\\x\nFile1=\\Data\\Music.bin\n"}) {
    Write("a.ini", Text(settings));
    EXPECT_EQ(RunTavrolin({"batch", "a.ini", "--root", "disc", "-o", "out"}, scratch_.Path()),
              (Outcome{1, "",
                       "設定ファイルが読み込めません\n"
                       "tavrolin: 0 waves (0 bytes) written into out; stopped by a failure\n"}))
        << settings;
  }
  EXPECT_TRUE(ListFolder(scratch_ / "out").empty());
}

// Ctrl-C while a long wave is copied: that wave is finished, nothing after it.
TEST_F(CliTest, InterruptDuringACopyExitsOneThirtyWithTheWaveComplete) {
  constexpr std::int32_t kLongRiffSize = 128 * 1024 * 1024;
  const Bytes first = Wave(1000, 1);
  const Bytes head = DataBuilder().Fill(13, 1).Add(first).Add(RiffHeader(kLongRiffSize)).Build();
  const Bytes tail = DataBuilder().Fill(3, 1).Add(Wave(100, 3)).Fill(40, 2).Build();
  // The long body is a hole of zeros in a sparse data file.
  const std::string source = Write("data.bin", head);
  const std::uint64_t tailAt = head.size() + static_cast<std::uint64_t>(kLongRiffSize) - 7;
  {
    std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(tailAt));
    file.write(reinterpret_cast<const char*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));
  }
  Folder("out");
  const std::string second = scratch_ / "out/Wav00002.WAV";

  Child child({"search", "data.bin", "-o", "out"}, scratch_.Path());
  child.WaitForOutput("out/Wav00001.WAV\n");
  // Bounded only so that a broken binary cannot hang the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(second) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  child.Signal(SIGINT);
  const Outcome outcome = child.Finish();

  EXPECT_EQ(outcome,
            (Outcome{130, "out/Wav00001.WAV\nout/Wav00002.WAV\n",
                     "tavrolin: 2 waves (134218744 bytes) written into out; stopped by Ctrl-C\n"}));
  EXPECT_EQ(ReadBytes(scratch_ / "out/Wav00001.WAV"), first);
  ASSERT_EQ(std::filesystem::file_size(second), std::uint64_t{kLongRiffSize} + 8);
  {
    std::ifstream written(second, std::ios::binary);
    Bytes header(15);
    written.read(reinterpret_cast<char*>(header.data()), 15);
    EXPECT_EQ(header, RiffHeader(kLongRiffSize)) << "header";
    std::vector<char> chunk(1 << 20);
    std::uint64_t nonZero = 0;
    while (written.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
           written.gcount() > 0) {
      for (std::streamsize i = 0; i < written.gcount(); ++i)
        nonZero += chunk[static_cast<std::size_t>(i)] != 0;
    }
    EXPECT_EQ(nonZero, 0u) << "the body is the data file's hole";
  }
  EXPECT_EQ(ListFolder(scratch_ / "out"),
            (std::vector<std::string>{"Wav00001.WAV", "Wav00002.WAV"}));
  // The data file is as it was: its length, its head and its tail.
  EXPECT_EQ(std::filesystem::file_size(source), tailAt + tail.size());
  std::ifstream data(source, std::ios::binary);
  Bytes headNow(head.size()), tailNow(tail.size());
  data.read(reinterpret_cast<char*>(headNow.data()), static_cast<std::streamsize>(headNow.size()));
  data.seekg(static_cast<std::streamoff>(tailAt));
  data.read(reinterpret_cast<char*>(tailNow.data()), static_cast<std::streamsize>(tailNow.size()));
  EXPECT_EQ(headNow, head);
  EXPECT_EQ(tailNow, tail);
}

}  // namespace
}  // namespace tavrolin::testing

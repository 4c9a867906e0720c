// tavrolin: the command line. Parses its arguments, runs the start checks and
// then the same runs as the main window, on the console back-end.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
// Our back-end's methods share these names with the Win32 macros.
#undef GetOpenFileName
#undef MessageBox
#undef ShellExecute
#endif

#include "console/console_backend.h"
#include "console/terminal_text.h"
#include "encoding/utf8.h"
#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "observed_backend.h"
#include "options.h"
#include "runs/drives.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "runs/progress_window.h"
#include "runs/start_checks.h"
#include "streams.h"
#include "wave_info.h"

#ifndef TAVROLIN_VERSION
#define TAVROLIN_VERSION "1.1.0"
#endif

namespace tavrolin::cli {

namespace {

enum ExitStatus {
  kExitDone = 0,
  kExitFailureShown = 1,
  kExitUsage = 2,        // bad usage or a failed start check
  kExitSignalled = 128,  // + the number of the signal that stopped the run
};

constexpr const char* kLicenceLine =
    "Copyright 2026 Tavrolin developers. MIT licence: free to use, change and share; no warranty.";

// Where the runs write when -o is not given.
constexpr const char* kCurrentFolder = ".";

// How a run that wrote ended, by its exit status.
const char* Ending(int status) {
  if (status == kExitDone) return "finished";
  if (status == kExitSignalled + SIGINT) return "stopped by Ctrl-C";
  if (status == kExitSignalled + SIGTERM) return "stopped by SIGTERM";
#ifdef SIGHUP
  if (status == kExitSignalled + SIGHUP) return "stopped by SIGHUP";
#endif
  return "stopped by a failure";
}

// The errno of looking at a path, 0 when something stands there.
int LookAt(const std::string& path, bool& isFolder) {
#ifdef _WIN32
  struct _stat64 info {};
  if (_wstat64(encoding::Utf8ToWide(path).c_str(), &info) != 0) return errno;
  isFolder = (info.st_mode & _S_IFMT) == _S_IFDIR;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  isFolder = S_ISDIR(info.st_mode);
#endif
  return 0;
}

// Counts the waves written and, unless quiet, prints each file as it is closed.
// While a file is written, a second stop signal ends the run at once, naming
// the file.
class WrittenSink final : public engine::WaveSink {
 public:
  WrittenSink(console::ConsoleBackend& console, Verbosity verbosity)
      : console_(console), verbosity_(verbosity) {}
  ~WrittenSink() { console_.DisarmImmediateStop(); }
  WrittenSink(const WrittenSink&) = delete;
  WrittenSink& operator=(const WrittenSink&) = delete;

  void WaveOpened(const std::string& path) override {
    console_.ArmImmediateStop(std::string(kProgramName) + ": " + console::ForStream(stderr, path) +
                              ": stopped while written, left incomplete\n");
  }
  void WaveDone(const engine::WaveRecord& wave) override {
    console_.DisarmImmediateStop();
    ++waves_;
    bytes_ += engine::WaveFileSize(wave.riffSize);
    lastNumber_ = wave.number;
    if (verbosity_ == Verbosity::Quiet) return;
    console_.ClearStatusLine();
    std::fprintf(stdout, "%s\n", console::ForStream(stdout, wave.path).c_str());
    FlushStandardOutput();
  }

  std::int32_t LastNumber() const { return lastNumber_; }

  // How many waves and bytes went into which folder, and how the run ended.
  void PrintClosingLine(const std::string& outDir, int status) const {
    if (verbosity_ == Verbosity::Quiet) return;
    const char* ending = Ending(status);
    console_.ClearStatusLine();
    std::fprintf(stderr, "%s: %" PRId64 " %s (%" PRId64 " bytes) written into %s; %s\n",
                 kProgramName, waves_, waves_ == 1 ? "wave" : "waves", bytes_,
                 console::ForStream(stderr, outDir).c_str(), ending);
  }

 private:
  console::ConsoleBackend& console_;
  Verbosity verbosity_;
  std::int64_t waves_ = 0;
  std::int64_t bytes_ = 0;
  std::int32_t lastNumber_ = 0;
};

// The line after a failure message that names the file and the reason.
class CausePrinter final : public engine::FailureNotes {
 public:
  explicit CausePrinter(console::ConsoleBackend& console) : console_(console) {}
  void FailureCause(const std::string& path, const std::string& reason) override {
    console_.ClearStatusLine();
    PrintPathReason(path, reason);
  }

 private:
  console::ConsoleBackend& console_;
};

engine::ScanOptions WriteOptions(const Options& options, WrittenSink& sink, CausePrinter& causes) {
  engine::ScanOptions scan{engine::OutputMode::Write, &sink, &causes};
  scan.clobber =
      options.existing == ExistingOutput::Keep ? engine::Clobber::Keep : engine::Clobber::Replace;
  scan.threads = options.threads;
  return scan;
}

// One line, or one JSON object, per wave met, as the scan meets it.
class ListingSink final : public engine::WaveSink {
 public:
  ListingSink(console::ConsoleBackend& console, ListFormat format, const std::string& file)
      : console_(console), format_(format) {
    if (format_ == ListFormat::Json) {
      std::printf("{\n  \"file\": %s,\n  \"waves\": [", JsonString(file).c_str());
    }
  }

  void WaveDone(const engine::WaveRecord& wave) override {
    const WaveInfo info = ReadWaveInfo(wave.lead, wave.riffSize);
    console_.ClearStatusLine();
    if (format_ == ListFormat::Json) {
      PrintJson(wave, info);
    } else {
      PrintText(wave, info);
    }
    FlushStandardOutput();
    ++count_;
  }

  void Finish() {
    if (format_ == ListFormat::Json) std::printf("%s]\n}\n", count_ > 0 ? "\n  " : "");
    FlushStandardOutput();
  }

 private:
  static void PrintText(const engine::WaveRecord& wave, const WaveInfo& info) {
    std::printf("%" PRId32 "  offset %" PRId64 "  size %" PRId64, wave.number, wave.offset,
                engine::WaveFileSize(wave.riffSize));
    if (info.format) {
      std::printf("  format %u  channels %u  rate %" PRIu32 "  bits %u",
                  unsigned{info.format->formatTag}, unsigned{info.format->channels},
                  info.format->sampleRate, unsigned{info.format->bitsPerSample});
    }
    if (info.seconds) std::printf("  duration %.3f s", *info.seconds);
    std::printf("\n");
  }

  void PrintJson(const engine::WaveRecord& wave, const WaveInfo& info) const {
    std::printf("%s\n    {\"number\": %" PRId32 ", \"offset\": %" PRId64 ", \"size\": %" PRId64,
                count_ > 0 ? "," : "", wave.number, wave.offset,
                engine::WaveFileSize(wave.riffSize));
    if (info.format) {
      std::printf(", \"formatTag\": %u, \"channels\": %u, \"sampleRate\": %" PRIu32
                  ", \"bitsPerSample\": %u",
                  unsigned{info.format->formatTag}, unsigned{info.format->channels},
                  info.format->sampleRate, unsigned{info.format->bitsPerSample});
    }
    if (info.seconds) std::printf(", \"duration\": %.3f", *info.seconds);
    std::printf("}");
  }

  console::ConsoleBackend& console_;
  ListFormat format_;
  int count_ = 0;
};

// What the run showed decides the exit status.
int RunStatus(const console::ConsoleBackend& console) {
  if (console.MessageShown()) return kExitFailureShown;
  if (console.Interrupted()) return kExitSignalled + console.InterruptSignal();
  return kExitDone;
}

int UsageError(Command topic, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n%s\n", kProgramName, error.c_str(), UsageHint(topic).c_str());
  return kExitUsage;
}

// A failed start check: its message as the main window would show it.
// A file that is not there is also said in the system's words. path: the
// file the check looked at.
bool Checked(forms::Application& app, const runs::StartCheckResult& check,
             const std::string& path) {
  if (check.Passed()) return true;
  runs::ShowFailure(app, check.message);
  if (check.check == runs::StartCheck::TargetNotFound ||
      check.check == runs::StartCheck::SettingsNotFound) {
    bool isFolder = false;
    if (const int error = LookAt(path, isFolder); error != 0) {
      PrintPathReason(path, std::strerror(error));
    } else {
      PrintPathReason(path, isFolder ? std::strerror(EISDIR) : "not a regular file");
    }
  }
  return false;
}

// The output folder is looked at, and taken for this run, before the long
// work rather than at the first wave. typed: the folder as given; outDir: as
// the run will use it. Null after saying what is wrong.
std::unique_ptr<files::FolderLock> TakeOutputFolder(files::FileSystem& fs, const std::string& typed,
                                                    const std::string& outDir) {
  // Only "/" loses everything to the trailing separator's removal.
  const std::string folder = outDir.empty() ? "/" : outDir;
  bool isFolder = false;
  if (const int error = LookAt(folder, isFolder); error != 0) {
    PrintPathReason(typed, std::strerror(error));
    return nullptr;
  }
  if (!isFolder) {
    PrintPathReason(typed, std::strerror(ENOTDIR));
    return nullptr;
  }
  std::unique_ptr<files::FolderLock> lock = fs.LockFolder(folder);
  if (!lock) PrintPathReason(typed, "the output folder is in use by another run");
  return lock;
}

int List(const Options& options, forms::Application& app, console::ConsoleBackend& console) {
  files::FileSystem& fs = files::NativeFileSystem();
  if (!Checked(app, runs::CheckSearchStart(fs, options.file), options.file)) {
    return kExitUsage;
  }
  runs::Form2 form(app, fs);
  ListingSink sink(console, options.listFormat, options.file);
  CausePrinter causes(console);
  engine::ScanOptions scan{engine::OutputMode::ListOnly, &sink, &causes};
  scan.threads = options.threads;
  form.SetScanOptions(scan);
  form.Main(options.file, kCurrentFolder);
  sink.Finish();
  return RunStatus(console);
}

// Each file a search run of its own, the numbers running on from one to the
// next; the first that does not reach the end of its data ends the series.
int Search(const Options& options, forms::Application& app, console::ConsoleBackend& console) {
  files::FileSystem& fs = files::NativeFileSystem();
  for (const std::string& file : options.files) {
    if (!Checked(app, runs::CheckSearchStart(fs, file), file)) return kExitUsage;
  }
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, fs.Style());
  const auto outputLock = TakeOutputFolder(fs, options.outDir.value_or(kCurrentFolder), outDir);
  if (!outputLock) return kExitUsage;
  runs::Form2 form(app, fs);
  WrittenSink sink(console, options.verbosity);
  CausePrinter causes(console);
  for (const std::string& file : options.files) {
    engine::ScanOptions scan = WriteOptions(options, sink, causes);
    scan.searchNumberBefore = sink.LastNumber();
    form.SetScanOptions(scan);
    form.Main(file, outDir);
    if (console.MessageShown() || console.Interrupted()) break;
  }
  const int status = RunStatus(console);
  sink.PrintClosingLine(outDir, status);
  return status;
}

std::unique_ptr<runs::Drives> BatchDrives(files::FileSystem& fs, const Options& options) {
  if (options.root) return std::make_unique<runs::FolderDrive>(fs, *options.root);
  if (fs.Style() == files::PathStyle::Windows) return std::make_unique<runs::LetterDrives>();
  if (const auto folder = runs::DriveFolderFromEnvironment(options.drive)) {
    return std::make_unique<runs::FolderDrive>(fs, *folder);
  }
  return nullptr;
}

int Batch(const Options& options, forms::Application& app, console::ConsoleBackend& console) {
  // An empty name would quietly mean the current folder.
  if (options.root && options.root->empty()) {
    return UsageError(Command::Batch, "option '--root' needs a folder name");
  }
  files::FileSystem& fs = files::NativeFileSystem();
  const std::unique_ptr<runs::Drives> drives = BatchDrives(fs, options);
  if (!drives) {
    return UsageError(Command::Batch,
                      "no folder stands for drive '" + options.drive + "': give --root DIR");
  }
  if (!Checked(app, runs::CheckSettingsStart(fs, options.file, options.drive), options.file)) {
    return kExitUsage;
  }
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, fs.Style());
  const auto outputLock = TakeOutputFolder(fs, options.outDir.value_or(kCurrentFolder), outDir);
  if (!outputLock) return kExitUsage;
  runs::Form3 form(app, fs, *drives);
  WrittenSink sink(console, options.verbosity);
  CausePrinter causes(console);
  form.SetScanOptions(WriteOptions(options, sink, causes));
  form.Main(options.file, options.drive, outDir);
  const int status = RunStatus(console);
  sink.PrintClosingLine(outDir, status);
  return status;
}

int Run(const Options& options) {
  console::ConsoleBackend console;
  ObservedBackend backend(
      console, options.verbosity == Verbosity::Quiet ? TitleOutput::Silent : TitleOutput::Print);
  forms::Application app(backend);
  switch (options.command) {
    case Command::List:
      return List(options, app, console);
    case Command::Search:
      return Search(options, app, console);
    case Command::Batch:
      return Batch(options, app, console);
    default:
      return kExitUsage;
  }
}

}  // namespace

#ifdef _WIN32
// The arguments as typed, in UTF-8, whatever the ANSI code page can hold.
std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    arguments.push_back(encoding::WideToUtf8(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

// UTF-8 on the console, and the escapes that redraw the status line, for as
// long as the program runs; the console is left as it was found.
class ConsoleSetUp {
 public:
  ConsoleSetUp() : outputCodePage_(GetConsoleOutputCP()) {
    SetConsoleOutputCP(CP_UTF8);
    errors_ = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(errors_, &errorsMode_) != 0) {
      SetConsoleMode(errors_, errorsMode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      restoreMode_ = true;
    }
  }
  ~ConsoleSetUp() {
    if (restoreMode_) SetConsoleMode(errors_, errorsMode_);
    if (outputCodePage_ != 0) SetConsoleOutputCP(outputCodePage_);
  }
  ConsoleSetUp(const ConsoleSetUp&) = delete;
  ConsoleSetUp& operator=(const ConsoleSetUp&) = delete;

 private:
  UINT outputCodePage_;
  HANDLE errors_ = nullptr;
  DWORD errorsMode_ = 0;
  bool restoreMode_ = false;
};
#else
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

int Act(int argc, char** argv) {
  const ParsedCommandLine parsed = ParseCommandLine(Arguments(argc, argv));
  if (!parsed.Ok()) return UsageError(parsed.options.command, parsed.error);
  const Options& options = parsed.options;
  switch (options.command) {
    case Command::Help:
      std::fputs(UsageText(options.helpTopic).c_str(), stdout);
      return kExitDone;
    case Command::Version:
      std::printf("%s %s\n%s\n", kProgramName, TAVROLIN_VERSION, kLicenceLine);
      return kExitDone;
    default:
      return Run(options);
  }
}

int Main(int argc, char** argv) {
#ifdef _WIN32
  const ConsoleSetUp consoleSetUp;
#endif
  OpenMissingStandardStreams();
  const int status = Act(argc, argv);
  // A run stopped by a signal keeps saying so.
  if (!FinishStandardOutput() && status < 128) return kExitFailureShown;
  return status;
}

}  // namespace tavrolin::cli

int main(int argc, char** argv) { return tavrolin::cli::Main(argc, argv); }

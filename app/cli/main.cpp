// tavrolin: the command line. Parses its arguments, runs the start checks and
// then the same runs as the main window, on the console back-end.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
// Our back-end's methods share these names with the Win32 macros.
#undef GetOpenFileName
#undef MessageBox
#undef ShellExecute
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "console/console_backend.h"
#include "console/terminal_text.h"
#include "encoding/utf8.h"
#include "engine/extract_waves.h"
#include "engine/files_ahead.h"
#include "engine/scan_threads.h"
#include "files/file_system.h"
#include "files/streams.h"
#include "files/unreadable.h"
#include "forms/forms.h"
#include "language/language.h"
#include "options.h"
#include "report/duplicates.h"
#include "report/printer.h"
#include "report/report_sink.h"
#include "report/verify.h"
#include "report/wave_info.h"
#include "runs/drives.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "runs/progress_window.h"
#include "runs/start_checks.h"
#include "streams.h"
#include "tavrolin/version.h"

namespace tavrolin::cli {

namespace {

using report::DumpForTerminal;
using report::FileSystemWarning;
using report::Json;
using report::PutPath;
using report::ReportFormatOf;
using report::WaveJson;
using report::WaveLine;
using report::WaveWarnings;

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

// Why an output name was not replaced, for the failure note.
constexpr const char* kDataFileKept = "is a data file of this run";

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

// Why something that stands at path, neither a file nor a folder, is no data
// file: what it is, where that tells the user more.
std::string NotAFile(const std::string& path) {
#ifndef _WIN32
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISSOCK(info.st_mode)) return "a socket, not a regular file";
    if (S_ISCHR(info.st_mode)) return "a character device, not a regular file";
  }
#else
  static_cast<void>(path);
#endif
  return "not a regular file";
}

engine::ScanRule RuleOf(const Options& options) {
  return options.mode == ScanMode::Thorough ? engine::ScanRule::Thorough : engine::ScanRule::Legacy;
}

void Warn(console::ConsoleBackend& console, const std::string& text) {
  console.ClearStatusLine();
  std::fprintf(stderr, "%s: warning: %s\n", kProgramName, console::ForStream(stderr, text).c_str());
  std::fflush(stderr);
}

// What the search and batch runs print as they go: unless quiet, each file
// as it is closed; every warning. While a file is written, a second stop
// signal ends the run at once, naming the file. The counting and the report
// are the ReportSink's, which hands the calls on to this.
class RunEcho final : public engine::WaveSink, public report::WarningNotes {
 public:
  RunEcho(console::ConsoleBackend& console, Verbosity verbosity)
      : console_(console), verbosity_(verbosity) {}
  ~RunEcho() { console_.DisarmImmediateStop(); }
  RunEcho(const RunEcho&) = delete;
  RunEcho& operator=(const RunEcho&) = delete;

  void WaveOpened(const std::string& path) override {
    console_.ArmImmediateStop(std::string(kProgramName) + ": " + console::ForStream(stderr, path) +
                              ": stopped while written, left incomplete\n");
  }

  void WaveLeftIncomplete(const std::string& path) override {
    console_.DisarmImmediateStop();
    console_.ClearStatusLine();
    std::fprintf(stderr, "%s: %s: stopped while written, left incomplete\n", kProgramName,
                 console::ForStream(stderr, path).c_str());
    std::fflush(stderr);
  }

  void WaveDone(const engine::WaveRecord& wave) override {
    console_.DisarmImmediateStop();
    if (verbosity_ == Verbosity::Quiet) return;
    console_.ClearStatusLine();
    std::fprintf(stdout, "%s\n", console::ForStream(stdout, wave.path).c_str());
    FlushStandardOutput([this] { return console_.Interrupted(); });
  }

  void Warned(const std::string& text) override { Warn(console_, text); }

  // How many waves and bytes went into which folder, and how the run ended;
  // trouble: what could not be written of a run that ended well ("": nothing);
  // unreadable: what could not be read, when anything could not.
  void PrintClosingLine(const report::Stats& counted, const std::string& outDir, int status,
                        const char* trouble, const std::string& unreadable) const {
    if (verbosity_ == Verbosity::Quiet) return;
    const char* ending = status == kExitDone && *trouble != '\0' ? trouble : Ending(status);
    console_.ClearStatusLine();
    std::fprintf(stderr, "%s: %" PRId64 " %s (%" PRId64 " bytes) written into %s; %s%s%s\n",
                 kProgramName, counted.waves, counted.waves == 1 ? "wave" : "waves", counted.bytes,
                 console::ForStream(stderr, outDir).c_str(), ending, unreadable.empty() ? "" : "; ",
                 unreadable.c_str());
  }

 private:
  console::ConsoleBackend& console_;
  Verbosity verbosity_;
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

// tally: where a legacy scan counts what --thorough would find besides.
engine::ScanOptions ScanOptionsFor(const Options& options, engine::OutputMode output,
                                   engine::WaveSink& sink, CausePrinter& causes,
                                   engine::ThoroughTally& tally, files::UnreadableLog& unreadable) {
  engine::ScanOptions scan{output, &sink, &causes};
  if (RuleOf(options) == engine::ScanRule::Legacy) scan.tally = &tally;
  if (options.skipUnreadable) scan.unreadable = &unreadable;
  scan.clobber =
      options.existing == ExistingOutput::Keep ? engine::Clobber::Keep : engine::Clobber::Replace;
  scan.threads = options.threads;
  scan.rule = RuleOf(options);
  scan.details = true;
  return scan;
}

// One line, or one JSON object, per wave met, as the scan meets it.
class ListingSink final : public engine::WaveSink {
 public:
  ListingSink(console::ConsoleBackend& console, files::FileSystem& fs, ListFormat format,
              engine::ScanRule rule, const std::string& file)
      : console_(console), format_(format), duplicates_(fs) {
    if (format_ == ListFormat::Json) {
      Json names;
      PutPath(names, "file", file);
      std::string head = "{\n  \"schema\": " + std::to_string(report::kSchemaVersion) + ",\n";
      for (auto name = names.begin(); name != names.end(); ++name) {
        head += "  \"" + name.key() + "\": " + DumpForTerminal(name.value()) + ",\n";
      }
      head += std::string("  \"mode\": \"") +
              (rule == engine::ScanRule::Thorough ? "thorough" : "legacy") + "\",\n";
      std::printf("%s  \"waves\": [", head.c_str());
    }
  }

  void DataStarted(const std::string& source, std::int64_t /*length*/,
                   engine::FileSystemImage image) override {
    const std::string warning = FileSystemWarning(source, image);
    if (!warning.empty()) Warn(console_, warning);
  }

  void WaveDone(const engine::WaveRecord& wave) override {
    console_.ClearStatusLine();
    if (format_ == ListFormat::Json) {
      Json fields = WaveJson(wave);
      if (const std::string earlier = duplicates_.EarlierWithSameBytes(wave); !earlier.empty()) {
        // A listing names no folder: the earlier wave by the name a run gives its file.
        fields["duplicateOf"] =
            encoding::ToValidUtf8(earlier.substr(earlier.find_last_of("/\\") + 1));
      }
      std::printf("%s\n    %s", count_ > 0 ? "," : "", DumpForTerminal(fields).c_str());
    } else {
      std::printf("%s\n", WaveLine(wave).c_str());
    }
    FlushStandardOutput([this] { return console_.Interrupted(); });
    for (const std::string& warning : WaveWarnings(wave)) Warn(console_, warning);
    ++count_;
  }

  void Finish() {
    if (format_ == ListFormat::Json) std::printf("%s]\n}\n", count_ > 0 ? "\n  " : "");
    FlushStandardOutput();
  }

  int Count() const { return count_; }

 private:
  console::ConsoleBackend& console_;
  ListFormat format_;
  report::ListedDuplicates duplicates_;
  int count_ = 0;
};

// The progress windows on the terminal: the pass counter, the status and the
// percentage on one line; the batch run's title once, above it, unless quiet.
std::vector<console::ProgressView> ProgressViews(Verbosity verbosity) {
  console::ProgressView search{"Form2", {"Label1", "Label2"}, "Command1", {}};
  console::ProgressView batch{"Form3", {"Label3", "Label1", "Label2"}, "Command1", {}};
  if (verbosity != Verbosity::Quiet) {
    batch.shownLine = [](const forms::Form& form) {
      return form.Get<forms::Label>("lblTitle").Caption();
    };
  }
  return {search, batch};
}

// What the run showed decides the exit status; bytes that could not be
// read are a failure reported, once everything else is done.
int RunStatus(const console::ConsoleBackend& console,
              const files::UnreadableLog* unreadable = nullptr) {
  if (console.MessageShown()) return kExitFailureShown;
  if (console.Interrupted()) return kExitSignalled + console.InterruptSignal();
  if (unreadable != nullptr) {
    for (const files::FileRanges& file : unreadable->Files()) {
      if (!file.ranges.empty()) return kExitFailureShown;
    }
  }
  return kExitDone;
}

// The bytes that could not be read, in how many ranges, over every data
// file: for the closing line; empty when there were none.
std::string UnreadableSummary(const files::UnreadableLog& unreadable) {
  std::int64_t bytes = 0;
  std::size_t ranges = 0;
  for (const files::FileRanges& file : unreadable.Files()) {
    bytes += files::UnreadableLog::Bytes(file.ranges);
    ranges += file.ranges.size();
  }
  if (ranges == 0) return "";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " in " +
         std::to_string(ranges) + (ranges == 1 ? " range" : " ranges") + " could not be read";
}

// --bad-map: the first data file's map at the path given, the n-th one's at
// path.n. False after a message when one cannot be written.
bool WriteBadMaps(const Options& options, const files::UnreadableLog& unreadable,
                  const std::vector<std::string>& commandLine) {
  if (!options.badMap) return true;
  std::string typed;
  for (const std::string& word : commandLine) typed += (typed.empty() ? "" : " ") + word;
  const std::vector<files::FileRanges> files = unreadable.Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path =
        i == 0 ? *options.badMap : *options.badMap + "." + std::to_string(i + 1);
    const std::string map = files::RescueMap(files[i].ranges, files[i].length, typed);
    std::FILE* out = std::fopen(path.c_str(), "w");
    bool written = out != nullptr && std::fwrite(map.data(), 1, map.size(), out) == map.size();
    int code = errno;
    if (out != nullptr && std::fclose(out) != 0 && written) {
      written = false;
      code = errno;
    }
    if (!written) {
      PrintPathReason(path, std::strerror(code));
      return false;
    }
  }
  return true;
}

// The map is written at the end; what would keep it from being written is
// said at the start instead, not after hours on a scratched disc. A device or
// a pipe there is refused, as writing the map would spoil what it holds.
bool MapWritable(files::FileSystem& fs, const std::string& map) {
  files::EntryInfo entry;
  try {
    entry = fs.Inspect(map);
  } catch (const files::FileError& error) {
    PrintPathReason(map, error.Reason().empty() ? error.what() : error.Reason());
    return false;
  }
  const auto special = [](files::EntryKind kind) {
    return kind == files::EntryKind::Device || kind == files::EntryKind::Other;
  };
  if (entry.kind == files::EntryKind::Directory || entry.target == files::EntryKind::Directory) {
    PrintPathReason(map, std::strerror(EISDIR));
    return false;
  }
  if (special(entry.kind) || special(entry.target)) {
    PrintPathReason(map, "not a regular file");
    return false;
  }
  if (entry.kind != files::EntryKind::Missing) return true;
#ifdef _WIN32
  const std::size_t slash = map.find_last_of("/\\");
#else
  const std::size_t slash = map.rfind('/');
#endif
  const std::string folder = slash == std::string::npos ? kCurrentFolder
                             : slash == 0               ? "/"
                                                        : map.substr(0, slash);
  bool isFolder = false;
  const int error = LookAt(folder, isFolder);
  if (error != 0 || !isFolder) {
    PrintPathReason(map, std::strerror(error != 0 ? error : ENOTDIR));
    return false;
  }
  return true;
}

// The map file must never be one of the run's inputs, and must be writable.
bool BadMapApart(files::FileSystem& fs, const Options& options,
                 const std::vector<std::string>& inputs) {
  if (!options.badMap) return true;
  for (const std::string& path : inputs) {
    if (!fs.SameFile(*options.badMap, path)) continue;
    std::fprintf(stderr, "%s: the map file %s and the data file %s are the same file\n",
                 kProgramName, console::ForStream(stderr, *options.badMap).c_str(),
                 console::ForStream(stderr, path).c_str());
    return false;
  }
  return MapWritable(fs, *options.badMap);
}

// Where a stream is kept while list reads it: it writes no folder of its own.
std::string TemporaryFolder() {
#ifdef _WIN32
  for (const char* name : {"TEMP", "TMP"}) {
    const char* folder = std::getenv(name);
    if (folder != nullptr && *folder != '\0') return folder;
  }
  return ".";
#else
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
#endif
}

// The folder that holds the streams of a run writing into outDir.
std::string KeptStreamFolder(const std::string& outDir) { return outDir.empty() ? "/" : outDir; }

// Why standard input cannot be read as data (an errno value), or 0: a
// folder (`< /tmp`) or a descriptor open only for writing is refused at the
// start, as a data file given by name would be.
int StandardInputUnreadable() {
#ifdef _WIN32
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input == nullptr || input == INVALID_HANDLE_VALUE ? EBADF : 0;
#else
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags == -1) return errno;
  return (flags & O_ACCMODE) == O_WRONLY ? EBADF : 0;
#endif
}

// Each stream among inputs read to its end and kept, so that the run reads
// it like a file of its bytes; the byte count stands on the status line
// meanwhile. 0, or the exit status after saying why not (a stop: that of
// the signal; standard input that holds no data: that of a failed start
// check).
int KeepStreams(forms::Application& app, files::StreamKeepingFileSystem& fs,
                const std::vector<std::string>& inputs, console::ConsoleBackend& console,
                Verbosity verbosity) {
  for (const std::string& path : inputs) {
    if (fs.Kept(path) || !files::IsStream(path)) continue;
    if (path == files::kStandardInput) {
      if (const int error = StandardInputUnreadable(); error != 0) {
        runs::ShowFailure(app, runs::FailedCheck(runs::StartCheck::TargetNotFound).message);
        PrintPathReason("standard input", std::strerror(error));
        return kExitUsage;
      }
    }
    const auto progress = [&](std::int64_t bytes) {
      if (verbosity != Verbosity::Quiet) {
        // Drawn on a terminal only, where a name from a batch entry is quoted.
        console.ShowStatus(console::QuotedForTerminal(path) + ": " + std::to_string(bytes) +
                           " bytes read");
      }
      return !console.Interrupted();
    };
    bool kept = false;
    try {
      kept = fs.Keep(path, progress);
    } catch (const files::FileError& error) {
      console.ClearStatusLine();
#ifdef _WIN32
      // A pipe that no program serves is not there, as a file not there.
      if (error.Code() == ERROR_FILE_NOT_FOUND && error.Path() == path) {
        runs::ShowFailure(app, runs::FailedCheck(runs::StartCheck::TargetNotFound).message);
        PrintPathReason(path, error.Reason());
        return kExitUsage;
      }
#endif
      const std::string where = error.Path().empty() ? path : error.Path();
      PrintPathReason(where, error.Reason().empty() ? error.what() : error.Reason());
      // The folder failed, not the stream: the user may never have named it.
      if (where != path) PrintPathReason(path, "the stream cannot be kept in " + where);
      return kExitFailureShown;
    }
    console.ClearStatusLine();
    if (!kept) return kExitSignalled + console.InterruptSignal();
  }
  return kExitDone;
}

// A run that ends while its streams are still being kept has written
// nothing; stopped or failed, it still says so in its closing line, as a run
// that had begun to write does. A failed start check (kExitUsage) has none.
int EndedWhileKeeping(int status, console::ConsoleBackend& console, Verbosity verbosity,
                      const std::string& outDir) {
  if (status != kExitUsage)
    RunEcho(console, verbosity).PrintClosingLine({}, outDir, status, "", "");
  return status;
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
      PrintPathReason(path, isFolder ? std::strerror(EISDIR) : NotAFile(path));
    }
  }
  // Among several data files, the message alone does not say which one.
  if (check.check == runs::StartCheck::TargetTooShort) {
    PrintPathReason(path, "too short to hold a wave");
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

// A report written over one of the run's own inputs would destroy it: like
// cp, refuse the pair before anything is written. inputs: each input and what
// it is ("data file", "settings file").
bool ReportApart(files::FileSystem& fs, const Options& options,
                 const std::vector<std::pair<std::string, const char*>>& inputs) {
  if (!options.report) return true;
  for (const auto& [path, what] : inputs) {
    if (!fs.SameFile(*options.report, path)) continue;
    std::fprintf(stderr, "%s: the report %s and the %s %s are the same file\n", kProgramName,
                 console::ForStream(stderr, *options.report).c_str(), what,
                 console::ForStream(stderr, path).c_str());
    return false;
  }
  return true;
}

// The report, when --report asks for one. False, after its message, when
// the file cannot be made.
bool StartReport(report::ReportSink& sink, const Options& options,
                 const std::vector<std::string>& commandLine) {
  if (!options.report) return true;
  try {
    sink.StartReport(files::NativeFileSystem(), *options.report, *ReportFormatOf(*options.report),
                     commandLine, RuleOf(options));
  } catch (const files::FileError& error) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, options.report->c_str(),
                 error.Reason().c_str());
    return false;
  }
  return true;
}

// The report's closing record; the run's status, or 1 when the report was not
// written whole, after saying so with the system's reason.
int FinishReport(report::ReportSink& sink, int status, const console::ConsoleBackend& console,
                 const Options& options) {
  const report::RunEnding ending = status == kExitFailureShown ? report::RunEnding::Failed
                                   : status >= kExitSignalled  ? report::RunEnding::Stopped
                                                               : report::RunEnding::EndOfData;
  if (sink.Finish(ending, ending == report::RunEnding::Failed ? console.LastMessage() : "")) {
    return status;
  }
  const std::string& reason = sink.FailureReason();
  PrintPathReason(options.report.value_or(""),
                  reason.empty() ? "write error" : "write error: " + reason);
  return kExitFailureShown;
}

// Once, at the end of a legacy run that scanned all its data: what
// --thorough would find besides.
void PrintHint(console::ConsoleBackend& console, const engine::ThoroughTally& tally, int status) {
  if (status != kExitDone || tally.uncounted > 0) return;
  const std::string hint = report::ThoroughHint(tally);
  if (hint.empty()) return;
  console.ClearStatusLine();
  std::fprintf(stderr, "%s: %s\n", kProgramName, hint.c_str());
}

// The packer a data file's first bytes name, if any.
std::string CompressionOf(files::FileSystem& fs, const std::string& path) {
  try {
    const std::unique_ptr<files::RawFile> file = fs.OpenRead(path);
    std::array<std::uint8_t, report::kCompressionProbeBytes> start{};
    const std::size_t read = file->Read(start);
    file->Close();
    return report::CompressionOf({start.data(), read});
  } catch (const std::exception&) {
    return "";
  }
}

// The maps, the report's closing record, then the run's closing line, which
// says "finished" only when everything was written: the waves, the report and
// stdout's list of them. Returns the exit status: 1 also when bytes could not
// be read, once everything else is done.
int CloseRun(int status, report::ReportSink& sink, const RunEcho& echo,
             const console::ConsoleBackend& console, const Options& options,
             const std::string& outDir, const files::UnreadableLog& unreadable,
             const std::vector<std::string>& commandLine) {
  const bool mapsWritten = WriteBadMaps(options, unreadable, commandLine);
  const int closed = FinishReport(sink, status, console, options);
  const char* trouble = closed != status         ? "the report could not be written"
                        : StandardOutputFailed() ? "standard output could not be written"
                        : !mapsWritten           ? "the map file could not be written"
                                                 : "";
  echo.PrintClosingLine(sink.Counted(), outDir, status, trouble, UnreadableSummary(unreadable));
  if (closed != kExitDone) return closed;
  if (!mapsWritten) return kExitFailureShown;
  return RunStatus(console, &unreadable);
}

int List(const Options& options, const std::vector<std::string>& commandLine,
         forms::Application& app, console::ConsoleBackend& console) {
  files::StreamKeepingFileSystem fs(files::NativeFileSystem(), TemporaryFolder());
  if (const int status = KeepStreams(app, fs, {options.file}, console, options.verbosity)) {
    return status;
  }
  if (!Checked(app, runs::CheckSearchStart(fs, options.file), options.file)) {
    return kExitUsage;
  }
  if (!BadMapApart(fs, options, {options.file})) return kExitUsage;
  runs::Form2 form(app, fs);
  ListingSink sink(console, fs, options.listFormat, RuleOf(options), options.file);
  CausePrinter causes(console);
  engine::ThoroughTally tally;
  files::UnreadableLog unreadable;
  form.SetScanOptions(
      ScanOptionsFor(options, engine::OutputMode::ListOnly, sink, causes, tally, unreadable));
  form.Main(options.file, kCurrentFolder);
  sink.Finish();
  const int status = RunStatus(console);
  // How many, "0 waves" too, and why there may be none.
  std::string line = std::to_string(sink.Count()) + (sink.Count() == 1 ? " wave" : " waves") +
                     " in " + console::ForStream(stderr, options.file);
  if (sink.Count() == 0 && status == kExitDone) {
    const std::string packer = CompressionOf(fs, options.file);
    if (!packer.empty()) line += "; it looks compressed (" + packer + "): unpack it first";
  }
  if (const std::string summary = UnreadableSummary(unreadable); !summary.empty()) {
    line += "; " + summary;
  }
  console.ClearStatusLine();
  std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
  PrintHint(console, tally, status);
  if (!WriteBadMaps(options, unreadable, commandLine)) return kExitFailureShown;
  return status != kExitDone ? status : RunStatus(console, &unreadable);
}

// look(i) for each i below count, on the run's threads beside this one as
// well: at the start of a run of many data files each look is a system call
// or two and nothing else, and what they find is said afterwards, in order,
// from here. look must not throw.
template <typename Look>
void LookAtEach(engine::ScanThreads& threads, int helpers, std::size_t count, const Look& look) {
  // Fewer are looked at here alone: starting a thread costs more than it gives.
  constexpr std::size_t kLooksForThreads = 64;
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) look(i);
  };
  engine::TaskGroup group(threads);
  if (count >= kLooksForThreads) {
    for (int started = 0; started < helpers; ++started) {
      if (!group.Start(work)) break;
    }
  }
  work();
  group.Wait();
}

// Each file a search run of its own, the numbers running on from one to the
// next; the first that does not reach the end of its data ends the series.
int Search(const Options& options, const std::vector<std::string>& commandLine,
           forms::Application& app, console::ConsoleBackend& console) {
  files::FileSystem& native = files::NativeFileSystem();
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, native.Style());
  files::StreamKeepingFileSystem fs(native, KeptStreamFolder(outDir));
  // Started once for all the files, as they are first needed.
  const int budget = engine::ThreadBudget(options.threads);
  engine::ScanThreads threads(budget);
  const std::vector<std::string>& files = options.files;
  std::vector<char> streams(files.size());
  LookAtEach(threads, budget, files.size(),
             [&](std::size_t i) { streams[i] = files::IsStream(files[i]) ? 1 : 0; });
  // A stream is kept in the output folder, so that folder comes first then.
  std::unique_ptr<files::FolderLock> outputLock;
  if (std::ranges::any_of(streams, [](char stream) { return stream != 0; })) {
    outputLock = TakeOutputFolder(fs, options.outDir.value_or(kCurrentFolder), outDir);
    if (!outputLock) return kExitUsage;
    if (const int status = KeepStreams(app, fs, files, console, options.verbosity)) {
      return EndedWhileKeeping(status, console, options.verbosity, outDir);
    }
  }
  std::vector<runs::StartCheckResult> checks(files.size());
  LookAtEach(threads, budget, files.size(),
             [&](std::size_t i) { checks[i] = runs::CheckSearchStart(fs, files[i]); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!Checked(app, checks[i], files[i])) return kExitUsage;
  }
  std::vector<std::pair<std::string, const char*>> inputs;
  for (const std::string& file : options.files) inputs.emplace_back(file, "data file");
  if (!ReportApart(fs, options, inputs)) return kExitUsage;
  if (!BadMapApart(fs, options, options.files)) return kExitUsage;
  if (!outputLock)
    outputLock = TakeOutputFolder(fs, options.outDir.value_or(kCurrentFolder), outDir);
  if (!outputLock) return kExitUsage;
  RunEcho echo(console, options.verbosity);
  report::ReportSink sink(&echo);
  if (!StartReport(sink, options, commandLine)) return kExitUsage;
  files::UnreadableLog unreadable;
  // A later data file may stand at an output name of an earlier one's waves.
  files::KeepingFileSystem keeping(fs, [&options] {
    std::vector<files::KeptFile> kept;
    for (const std::string& file : options.files) kept.push_back({file, kDataFileKept});
    return kept;
  });
  runs::Form2 form(app, keeping);
  CausePrinter causes(console);
  engine::ThoroughTally tally;
  const engine::ScanOptions scanned =
      ScanOptionsFor(options, engine::OutputMode::Write, echo, causes, tally, unreadable);
  // The files after the one being scanned are scanned and written ahead.
  std::optional<engine::FilesAhead> ahead;
  if (scanned.unreadable == nullptr) {
    ahead.emplace(keeping, keeping, outDir, scanned, threads);
    ahead->Expect(options.files);
  }
  for (const std::string& file : options.files) {
    engine::ScanOptions scan = sink.InFront(scanned);
    scan.scanThreads = &threads;
    scan.ahead = ahead ? &*ahead : nullptr;
    scan.searchNumberBefore = sink.Counted().lastNumber;
    form.SetScanOptions(scan);
    form.Main(file, outDir);
    if (console.MessageShown() || console.Interrupted()) break;
  }
  ahead.reset();  // what was not reached goes before the run is closed
  const int status = RunStatus(console);
  const int closed =
      CloseRun(status, sink, echo, console, options, outDir, unreadable, commandLine);
  if (options.verbosity != Verbosity::Quiet) PrintHint(console, tally, status);
  return closed;
}

std::unique_ptr<runs::Drives> BatchDrives(files::FileSystem& fs, const Options& options) {
  if (options.root) return std::make_unique<runs::FolderDrive>(fs, *options.root);
  if (fs.Style() == files::PathStyle::Windows) return std::make_unique<runs::LetterDrives>();
  if (const auto folder = runs::DriveFolderFromEnvironment(options.drive)) {
    return std::make_unique<runs::FolderDrive>(fs, *folder);
  }
  return nullptr;
}

int Batch(const Options& options, const std::vector<std::string>& commandLine,
          forms::Application& app, console::ConsoleBackend& console) {
  // An empty name would quietly mean the current folder.
  if (options.root && options.root->empty()) {
    return UsageError(Command::Batch, "option '--root' needs a folder name");
  }
  files::FileSystem& native = files::NativeFileSystem();
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, native.Style());
  files::StreamKeepingFileSystem fs(native, KeptStreamFolder(outDir));
  const std::unique_ptr<runs::Drives> drives = BatchDrives(fs, options);
  if (!drives) {
    return UsageError(Command::Batch,
                      "no folder stands for drive '" + options.drive + "': give --root DIR");
  }
  if (!Checked(app, runs::CheckSettingsStart(fs, options.file, options.drive), options.file)) {
    return kExitUsage;
  }
  if (!BadMapApart(fs, options, {options.file})) return kExitUsage;
  if (options.report) {
    std::vector<std::pair<std::string, const char*>> inputs{{options.file, "settings file"}};
    for (std::string& file : runs::BatchDataFiles(fs, *drives, options.file, options.drive)) {
      inputs.emplace_back(std::move(file), "data file");
    }
    if (!ReportApart(fs, options, inputs)) return kExitUsage;
  }
  const auto outputLock = TakeOutputFolder(fs, options.outDir.value_or(kCurrentFolder), outDir);
  if (!outputLock) return kExitUsage;
  // An entry that names a stream is kept before the run, in the output folder.
  if (const int status =
          KeepStreams(app, fs, runs::BatchEntries(fs, *drives, options.file, options.drive),
                      console, options.verbosity)) {
    return EndedWhileKeeping(status, console, options.verbosity, outDir);
  }
  RunEcho echo(console, options.verbosity);
  report::ReportSink sink(&echo);
  if (!StartReport(sink, options, commandLine)) return kExitUsage;
  runs::Form3 form(app, fs, *drives);
  CausePrinter causes(console);
  engine::ThoroughTally tally;
  engine::ScanThreads threads(engine::ThreadBudget(options.threads));
  files::UnreadableLog unreadable;
  engine::ScanOptions scan = sink.InFront(
      ScanOptionsFor(options, engine::OutputMode::Write, echo, causes, tally, unreadable));
  scan.scanThreads = &threads;  // started once for all the files, as they are first needed
  // The passes after the one being scanned are scanned and written ahead.
  std::optional<engine::FilesAhead> ahead;
  if (scan.unreadable == nullptr) scan.ahead = &ahead.emplace(fs, fs, outDir, scan, threads);
  form.SetScanOptions(scan);
  form.Main(options.file, options.drive, outDir);
  ahead.reset();
  const int status = RunStatus(console);
  const int closed =
      CloseRun(status, sink, echo, console, options, outDir, unreadable, commandLine);
  if (options.verbosity != Verbosity::Quiet) PrintHint(console, tally, status);
  return closed;
}

// The outputs a report names, checked against it: a line for each that
// differs, then the count and how the report's run ended.
int Verify(const Options& options) {
  std::vector<Json> records;
  try {
    records = report::ReadReportRecords(files::NativeFileSystem(), options.file);
  } catch (const files::FileError& error) {
    PrintPathReason(options.file, error.Reason().empty() ? error.what() : error.Reason());
    return kExitFailureShown;
  } catch (const std::exception& error) {
    PrintPathReason(options.file, error.what());
    return kExitFailureShown;
  }
  const report::VerifyCount count =
      report::Verify(files::NativeFileSystem(), records,
                     options.againstData ? report::AgainstData::Yes : report::AgainstData::No,
                     [](const report::VerifyFinding& finding) {
                       std::printf("%s: %s\n", console::ForStream(stdout, finding.path).c_str(),
                                   finding.what.c_str());
                     });
  std::string closing =
      std::to_string(count.checked) +
      (count.checked == 1 ? " output checked: " : " outputs checked: ") +
      (count.differing == 0 ? std::string("all as recorded")
                            : std::to_string(count.differing) + " not as recorded");
  if (count.unchecked > 0) {
    closing += "; " + std::to_string(count.unchecked) + " not compared with their data files";
  }
  if (count.ended.empty()) {
    closing += "; the report has no closing record (its run did not end)";
  } else if (count.ended != "end of data") {
    closing += "; its run " + count.ended + " before the end of its data";
  }
  std::printf("%s\n", closing.c_str());
  FlushStandardOutput();
  return count.differing == 0 ? kExitDone : kExitFailureShown;
}

int Run(const Options& options, const std::vector<std::string>& commandLine) {
  console::ConsoleBackend console(stderr, console::StatusLine::WhenTerminal,
                                  console::InterruptHandling::Catch,
                                  ProgressViews(options.verbosity));
  // -n's refusal is the command line's own message, not a window's.
  console.SetMessageWording([](const std::string& text) {
    return text.ends_with(engine::texts::kExistingKept) ? std::string(kProgramName) + ": " + text
                                                        : text;
  });
  forms::Application app(console);
  switch (options.command) {
    case Command::List:
      return List(options, commandLine, app, console);
    case Command::Search:
      return Search(options, commandLine, app, console);
    case Command::Batch:
      return Batch(options, commandLine, app, console);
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
      std::printf("%s %s\n%s\n", kProgramName, kVersion, kLicenceLine);
      return kExitDone;
    case Command::Verify:
      if (const auto format = ReportFormatOf(options.file);
          !format || *format == report::ReportFormat::Html) {
        return UsageError(options.command, "the report to verify must end in .jsonl or .csv");
      }
      return Verify(options);
    default:
      if (options.badMap && !options.skipUnreadable) {
        return UsageError(options.command, "option '--bad-map' needs --skip-unreadable");
      }
      // An empty name would quietly mean the current folder.
      if (options.outDir && options.outDir->empty()) {
        return UsageError(options.command, "option '-o' needs a folder name");
      }
      if (options.report && !ReportFormatOf(*options.report)) {
        return UsageError(options.command, "the report file must end in .jsonl, .csv or .html");
      }
      return Run(options, std::vector<std::string>(argv, argv + argc));
  }
}

int Main(int argc, char** argv) {
#ifdef _WIN32
  const ConsoleSetUp consoleSetUp;
#else
  // Past a file size limit a write is to fail with EFBIG, which names the
  // file like any other failed write, not end the process unexplained.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  OpenMissingStandardStreams();
  // The process ends after its last file: its end undoes that mapping faster.
  files::LeaveLastMappingToExit();
  // The messages of the windows' code in the user's language.
  language::Choose(language::OfUser());
  const int status = Act(argc, argv);
  // A run stopped by a signal keeps saying so.
  if (!FinishStandardOutput() && status < 128) return kExitFailureShown;
  return status;
}

}  // namespace tavrolin::cli

// Whatever escapes a run (the JSON library's and the hash's own errors among
// them) is reported, not left to end the process unexplained.
int main(int argc, char** argv) {
  try {
    return tavrolin::cli::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", tavrolin::cli::kProgramName, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an unexpected error\n", tavrolin::cli::kProgramName);
  }
  return 1;
}

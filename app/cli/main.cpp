// tavrolin: the command line. Parses its arguments, runs the start checks and
// then the same runs as the main window, on the console back-end.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console_backend.h"
#include "engine/extract_waves.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "observed_backend.h"
#include "options.h"
#include "report.h"
#include "runs/drives.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "runs/progress_window.h"
#include "runs/start_checks.h"
#include "wave_info.h"

#ifndef TAVROLIN_VERSION
#define TAVROLIN_VERSION "1.1.0"
#endif

namespace tavrolin::cli {

namespace {

enum ExitStatus {
  kExitDone = 0,
  kExitFailureShown = 1,
  kExitUsage = 2,  // bad usage or a failed start check
  kExitInterrupted = 130,
};

constexpr const char* kLicenceLine =
    "Copyright 2026 Tavrolin developers. MIT licence: free to use, change and share; no warranty.";

// Where the runs write when -o is not given.
constexpr const char* kCurrentFolder = ".";

engine::ScanRule RuleOf(const Options& options) {
  return options.mode == ScanMode::Thorough ? engine::ScanRule::Thorough : engine::ScanRule::Legacy;
}

void Warn(console::ConsoleBackend& console, const std::string& text) {
  console.ClearStatusLine();
  std::fprintf(stderr, "%s: warning: %s\n", kProgramName, text.c_str());
  std::fflush(stderr);
}

// The search and batch runs' sink: each file written on stdout as it is
// closed, the warnings on stderr, and the report.
class RunSink final : public engine::WaveSink {
 public:
  RunSink(console::ConsoleBackend& console, Verbosity verbosity, engine::ScanRule rule,
          Report* report)
      : console_(console), verbosity_(verbosity), rule_(rule), report_(report) {}

  void DataStarted(const std::string& source, std::int64_t /*length*/,
                   engine::FileSystemImage image) override {
    source_ = source;
    const std::string warning = FileSystemWarning(source, image);
    if (warning.empty()) return;
    Warn(console_, warning);
    ++warnings_;
    if (report_ != nullptr) report_->Warning(source, warning);
  }

  void WaveDone(const engine::WaveRecord& wave) override {
    if (verbosity_ != Verbosity::Quiet) {
      console_.ClearStatusLine();
      std::fprintf(stdout, "%s\n", wave.path.c_str());
      std::fflush(stdout);
    }
    const std::vector<std::string> warnings = WaveWarnings(wave, rule_);
    for (const std::string& warning : warnings) Warn(console_, warning);
    warnings_ += static_cast<std::int64_t>(warnings.size());
    ++waves_;
    bytes_ += wave.outputBytes;
    lastNumber_ = wave.number;
    if (report_ == nullptr) return;
    const std::string sha256 = FileSha256(wave.path);
    std::string duplicateOf;
    if (!sha256.empty()) {
      const auto [first, added] = firstWithDigest_.emplace(sha256, wave.path);
      if (!added) duplicateOf = first->second;
    }
    report_->Wave(wave, rule_, source_, sha256, duplicateOf, warnings);
  }

  std::int64_t Waves() const { return waves_; }
  std::int64_t Bytes() const { return bytes_; }
  std::int64_t Warnings() const { return warnings_; }
  std::int32_t LastNumber() const { return lastNumber_; }

  // How many waves and bytes went into which folder, and how the run ended.
  void PrintClosingLine(const std::string& outDir, int status) const {
    if (verbosity_ == Verbosity::Quiet) return;
    const char* ending = status == kExitDone          ? "finished"
                         : status == kExitInterrupted ? "stopped by Ctrl-C"
                                                      : "stopped by a failure";
    console_.ClearStatusLine();
    std::fprintf(stderr, "%s: %" PRId64 " %s (%" PRId64 " bytes) written into %s; %s\n",
                 kProgramName, waves_, waves_ == 1 ? "wave" : "waves", bytes_, outDir.c_str(),
                 ending);
  }

 private:
  console::ConsoleBackend& console_;
  Verbosity verbosity_;
  engine::ScanRule rule_;
  Report* report_;
  std::string source_;
  std::map<std::string, std::string> firstWithDigest_;  // SHA-256 -> the first output
  std::int64_t waves_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t warnings_ = 0;
  std::int32_t lastNumber_ = 0;
};

// One line, or one JSON object, per wave met, as the scan meets it.
class ListingSink final : public engine::WaveSink {
 public:
  ListingSink(console::ConsoleBackend& console, ListFormat format, engine::ScanRule rule,
              const std::string& file)
      : console_(console), format_(format), rule_(rule) {
    if (format_ == ListFormat::Json) {
      Json names;
      PutPath(names, "file", file);
      std::string head = "{\n";
      for (auto name = names.begin(); name != names.end(); ++name) {
        head += "  \"" + name.key() + "\": " + name.value().dump() + ",\n";
      }
      head += std::string("  \"mode\": \"") +
              (rule_ == engine::ScanRule::Thorough ? "thorough" : "legacy") + "\",\n";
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
      std::printf("%s\n    %s", count_ > 0 ? "," : "", WaveJson(wave, rule_).dump().c_str());
    } else {
      std::printf("%s\n", WaveLine(wave, rule_).c_str());
    }
    std::fflush(stdout);
    for (const std::string& warning : WaveWarnings(wave, rule_)) Warn(console_, warning);
    ++count_;
  }

  void Finish() {
    if (format_ == ListFormat::Json) std::printf("%s]\n}\n", count_ > 0 ? "\n  " : "");
    std::fflush(stdout);
  }

 private:
  console::ConsoleBackend& console_;
  ListFormat format_;
  engine::ScanRule rule_;
  int count_ = 0;
};

engine::ScanOptions ScanOptionsFor(const Options& options, engine::OutputMode output,
                                   engine::WaveSink& sink) {
  engine::ScanOptions scan;
  scan.output = output;
  scan.sink = &sink;
  scan.rule = RuleOf(options);
  scan.details = true;
  scan.clobber =
      options.existing == ExistingOutput::Keep ? engine::Clobber::Keep : engine::Clobber::Replace;
  scan.threads = options.threads;
  return scan;
}

// What the run showed decides the exit status.
int RunStatus(const console::ConsoleBackend& console) {
  if (console.MessageShown()) return kExitFailureShown;
  if (console.Interrupted()) return kExitInterrupted;
  return kExitDone;
}

int UsageError(Command topic, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n%s\n", kProgramName, error.c_str(), UsageHint(topic).c_str());
  return kExitUsage;
}

// A failed start check: its message as the main window would show it.
bool Checked(forms::Application& app, const runs::StartCheckResult& check) {
  if (check.Passed()) return true;
  runs::ShowFailure(app, check.message);
  return false;
}

int List(const Options& options, forms::Application& app, console::ConsoleBackend& console) {
  files::FileSystem& fs = files::NativeFileSystem();
  if (!Checked(app, runs::CheckSearchStart(fs, options.file))) return kExitUsage;
  runs::Form2 form(app, fs);
  ListingSink sink(console, options.listFormat, RuleOf(options), options.file);
  form.SetScanOptions(ScanOptionsFor(options, engine::OutputMode::ListOnly, sink));
  form.Main(options.file, kCurrentFolder);
  sink.Finish();
  return RunStatus(console);
}

// The report of a run, when --report asks for one.
class RunReport {
 public:
  // False, after its message, when the report cannot be created.
  bool Open(const Options& options, const std::vector<std::string>& commandLine) {
    if (!options.report) return true;
    try {
      report_.emplace(*options.report, *ReportFormatOf(*options.report));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgramName, options.report->c_str(), error.what());
      return false;
    }
    report_->Header(commandLine, RuleOf(options), TAVROLIN_VERSION);
    return true;
  }
  Report* Get() { return report_ ? &*report_ : nullptr; }

  // The closing record; the run's status, or 1 when the report was not written whole.
  int Close(int status, const RunSink& sink, const ObservedBackend& backend,
            const std::string& path) {
    if (!report_) return status;
    const char* ended = status == kExitFailureShown  ? "failed"
                        : status == kExitInterrupted ? "stopped"
                                                     : "end of data";
    report_->Closing(sink.Waves(), sink.Bytes(), sink.Warnings(), ended,
                     status == kExitFailureShown ? backend.LastMessage() : "");
    if (report_->Close()) return status;
    std::fprintf(stderr, "%s: %s: write error\n", kProgramName, path.c_str());
    return kExitFailureShown;
  }

 private:
  std::optional<Report> report_;
};

// Each file a search run of its own, the numbers running on from one to the
// next; the first that does not reach the end of its data ends the series.
int Search(const Options& options, const std::vector<std::string>& commandLine,
           forms::Application& app, console::ConsoleBackend& console,
           const ObservedBackend& backend) {
  files::FileSystem& fs = files::NativeFileSystem();
  for (const std::string& file : options.files) {
    if (!Checked(app, runs::CheckSearchStart(fs, file))) return kExitUsage;
  }
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, fs.Style());
  RunReport report;
  if (!report.Open(options, commandLine)) return kExitUsage;
  runs::Form2 form(app, fs);
  RunSink sink(console, options.verbosity, RuleOf(options), report.Get());
  for (const std::string& file : options.files) {
    engine::ScanOptions scan = ScanOptionsFor(options, engine::OutputMode::Write, sink);
    scan.searchNumberBefore = sink.LastNumber();
    form.SetScanOptions(scan);
    form.Main(file, outDir);
    if (console.MessageShown() || console.Interrupted()) break;
  }
  const int status = RunStatus(console);
  sink.PrintClosingLine(outDir, status);
  return report.Close(status, sink, backend, options.report.value_or(""));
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
          forms::Application& app, console::ConsoleBackend& console,
          const ObservedBackend& backend) {
  files::FileSystem& fs = files::NativeFileSystem();
  const std::unique_ptr<runs::Drives> drives = BatchDrives(fs, options);
  if (!drives) {
    return UsageError(Command::Batch,
                      "no folder stands for drive '" + options.drive + "': give --root DIR");
  }
  if (!Checked(app, runs::CheckSettingsStart(fs, options.file, options.drive))) return kExitUsage;
  const std::string outDir =
      runs::OutputFolder(options.outDir.value_or(""), kCurrentFolder, fs.Style());
  RunReport report;
  if (!report.Open(options, commandLine)) return kExitUsage;
  runs::Form3 form(app, fs, *drives);
  RunSink sink(console, options.verbosity, RuleOf(options), report.Get());
  form.SetScanOptions(ScanOptionsFor(options, engine::OutputMode::Write, sink));
  form.Main(options.file, options.drive, outDir);
  const int status = RunStatus(console);
  sink.PrintClosingLine(outDir, status);
  return report.Close(status, sink, backend, options.report.value_or(""));
}

int Run(const Options& options, const std::vector<std::string>& commandLine) {
  console::ConsoleBackend console;
  ObservedBackend backend(
      console, options.verbosity == Verbosity::Quiet ? TitleOutput::Silent : TitleOutput::Print);
  forms::Application app(backend);
  switch (options.command) {
    case Command::List:
      return List(options, app, console);
    case Command::Search:
      return Search(options, commandLine, app, console, backend);
    case Command::Batch:
      return Batch(options, commandLine, app, console, backend);
    default:
      return kExitUsage;
  }
}

}  // namespace

int Main(int argc, char** argv) {
  const ParsedCommandLine parsed =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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
      if (options.report && !ReportFormatOf(*options.report)) {
        return UsageError(options.command, "the report file must end in .jsonl or .csv");
      }
      return Run(options, std::vector<std::string>(argv, argv + argc));
  }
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

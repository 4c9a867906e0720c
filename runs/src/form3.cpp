#include "runs/form3.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files_ahead.h"
#include "engine/scan_format.h"
#include "engine/scan_threads.h"
#include "language/language.h"
#include "runs/progress_window.h"
#include "runs/settings.h"

namespace tavrolin::runs {

namespace {

constexpr const char* kSettingsUnreadable = "設定ファイルが読み込めません";
constexpr const char* kReadFailed = "ファイルが読みこめません";
constexpr const char* kNotFound = "が見つかりません";
// Why an output name was not replaced, for the failure note.
constexpr const char* kSettingsKept = "is the settings file of this run";
constexpr const char* kDataFileKept = "is a data file of this run";

forms::FormDesign Form3Design() {
  forms::FormDesign design = progress_design::Window("Form3", 1920);

  forms::ControlDesign title =
      progress_design::Label("lblTitle", {120, 120, 4095, 375}, forms::Alignment::Left);
  title.caption = "Title";
  title.foreColor = forms::Rgb{0, 0, 192};
  title.font = progress_design::StatusFont(true);

  // The stop button, Label3 and the percentage share the bottom row without overlapping: they span
  // 120 to 1095, 1320 to 3135 and 3480 to 4095 from left to right.
  design.controls = {
      title,
      progress_design::StatusLabel(720),
      progress_design::StopButton(1320),
      progress_design::Label("Label3", {120, 1440, 975, 255}, forms::Alignment::Left),
      progress_design::PercentLabel(1440),
  };
  return design;
}

// The data files a run of settings reaches: the entries up to the first
// empty one or the first that is no data file.
std::vector<std::string> ListedDataFiles(files::FileSystem& fs, const Drives& drives,
                                         const BatchSettings& settings, std::int16_t fileCount,
                                         const std::string& vDrv) {
  std::vector<std::string> files;
  for (int pass = 1; pass <= fileCount; ++pass) {
    const std::string entry = settings.Read("File" + std::to_string(pass), "");
    if (entry.empty()) break;
    std::string path = drives.Locate(vDrv, entry);
    if (!IsDataFileIn(fs, path)) break;
    files.push_back(std::move(path));
  }
  return files;
}

std::optional<std::int16_t> FileCount(const BatchSettings& settings) {
  // A count that does not fit 16 bits is refused like one of 0.
  const std::optional<std::int16_t> count = RoundToInt16(ReadNumber(settings.Read("Files", "0")));
  if (!count || *count <= 0) return std::nullopt;
  return count;
}

}  // namespace

bool IsDataFileIn(files::FileSystem& fs, const std::string& path) {
  const files::EntryInfo info = fs.Inspect(path);
  // A link to a data file is that data file; a disc or a disk is read like one.
  return (info.target == files::EntryKind::Regular || info.target == files::EntryKind::Device) &&
         !info.hidden && !info.system;
}

std::vector<std::string> BatchEntries(files::FileSystem& fs, const Drives& drives,
                                      const std::string& iniFile, const std::string& vDrv) {
  const BatchSettings settings(fs, iniFile);
  const std::optional<std::int16_t> fileCount = FileCount(settings);
  std::vector<std::string> entries;
  for (int pass = 1; fileCount && pass <= *fileCount; ++pass) {
    const std::string entry = settings.Read("File" + std::to_string(pass), "");
    if (entry.empty()) break;
    entries.push_back(drives.Locate(vDrv, entry));
  }
  return entries;
}

std::vector<std::string> BatchDataFiles(files::FileSystem& fs, const Drives& drives,
                                        const std::string& iniFile, const std::string& vDrv) {
  const BatchSettings settings(fs, iniFile);
  const std::optional<std::int16_t> fileCount = FileCount(settings);
  if (!fileCount) return {};
  return ListedDataFiles(fs, drives, settings, *fileCount, vDrv);
}

Form3::Form3(forms::Application& app, files::FileSystem& fs, const Drives& drives)
    : ProgressWindow(app, Form3Design()), fs_(fs), drives_(drives) {}

void Form3::Main(const std::string& iniFile, const std::string& vDrv, const std::string& OutDir) {
  // Read once: a run of many entries costs one pass over the file.
  const BatchSettings settings(fs_, iniFile);
  const std::optional<std::int16_t> fileCount = FileCount(settings);
  if (!fileCount) {
    ShowFailure(App(), language::Translate(kSettingsUnreadable));
    return;
  }
  BaseName = settings.Read("Base", "Wave");
  // A prefix that names another folder or device would write outside OutDir.
  if (!IsSafeBaseName(BaseName)) {
    ShowFailure(App(), language::Translate(kSettingsUnreadable));
    return;
  }
  const std::string title = settings.Read("Name", "");
  Load();
  lblTitle().SetCaption(title);
  WaveCount = 0;
  // No output name may take the place of the settings file or of a data
  // file, this pass's or a later one's (the root may be the output folder).
  files::KeepingFileSystem keeping(fs_, [&] {
    std::vector<files::KeptFile> kept{{iniFile, kSettingsKept}};
    for (std::string& file : ListedDataFiles(fs_, drives_, settings, *fileCount, vDrv)) {
      kept.push_back({std::move(file), kDataFileKept});
    }
    return kept;
  });
  RunReports report;
  StartReport(report, Choices(), keeping, OutDir, {"Tavrolin", "batch", iniFile, vDrv, OutDir},
              WithChoices(ScanOptions(), Choices()).rule);
  RunShown<std::exception>([&] { Passes(keeping, settings, *fileCount, vDrv, OutDir, report); },
                           kReadFailed);
  TellUnreadable();
  FinishReport(report, StopPressed(), FailureShown(), Choices(), App(), fs_, OutDir);
}

void Form3::Passes(files::FileSystem& output, const BatchSettings& settings, std::int16_t fileCount,
                   const std::string& vDrv, const std::string& OutDir, RunReports& report) {
  const std::string total = std::to_string(fileCount);
  engine::ScanOptions options = ChosenScan();
  // The scan's threads, started once for every pass, unless the caller has some.
  std::optional<engine::ScanThreads> threads;
  if (options.scanThreads == nullptr) {
    options.scanThreads = &threads.emplace(engine::ThreadBudget(options.threads));
  }
  if (options.ahead != nullptr) {
    options.ahead->Expect(ListedDataFiles(fs_, drives_, settings, fileCount, vDrv));
  }
  for (int pass = 1; pass <= fileCount; ++pass) {
    SetAbortRequested(false);
    Label3().SetCaption(std::to_string(pass) + " / " + total);
    const std::string entry = settings.Read("File" + std::to_string(pass), "");
    if (entry.empty()) return;
    SourcePath = drives_.Locate(vDrv, entry);
    if (!IsDataFile(SourcePath)) {
      std::string message = SourcePath + "\r\n" + language::Translate(kNotFound);
      if (const auto letter = drives_.UnmappedLetter(vDrv)) {
        message += "\r\n\r\n" + UnmappedDriveHint(*letter);
      }
      Fail(message);
      NoteCause(SourcePath, NotDataFileReason(SourcePath));
      return;
    }
    // The previous file's percentage would stand until the scan's first refresh.
    Label2().SetCaption(engine::FirstPercentage(fs_.Length(SourcePath),
                                                options.rule == engine::ScanRule::Thorough));
    if (!engine::ExtractWaves(output, SourcePath, OutDir, BaseName, WaveCount, *this,
                              Reported(report, options))) {
      return;
    }
    // A stop handled after the scan reached the end of the data still ends the run.
    if (StopPressed()) return;
  }
}

// IsDataFile answers just yes or no, so the entry is inspected again for the reason. A regular
// file gets here through its hidden or system flag. A FileError becomes the reason instead of
// escaping after the message was shown.
std::string Form3::NotDataFileReason(const std::string& path) {
  try {
    const files::EntryInfo info = fs_.Inspect(path);
    switch (info.kind) {
      case files::EntryKind::Missing:
        return std::strerror(ENOENT);
      case files::EntryKind::Directory:
        return std::strerror(EISDIR);
      case files::EntryKind::Regular:
        return "hidden files are not looked at";
      default:
        return "not a regular file";
    }
  } catch (const files::FileError& error) {
    return error.Reason();
  }
}

bool Form3::IsDataFile(const std::string& path) { return IsDataFileIn(fs_, path); }

}  // namespace tavrolin::runs

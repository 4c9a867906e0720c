#include "runs/form3.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "runs/progress_window.h"
#include "runs/settings.h"

namespace tavrolin::runs {

namespace {

using forms::Alignment;
using forms::ControlKind;

constexpr const char* kSettingsUnreadable = "設定ファイルが読み込めません";
constexpr const char* kReadFailed = "ファイルが読みこめません";
constexpr const char* kNotFound = "が見つかりません";

forms::Font StatusFont(bool bold) { return {"ＭＳ Ｐゴシック", 12, bold, false, 128}; }

forms::ControlDesign LabelDesign(const char* name, forms::Geometry geometry, Alignment alignment) {
  forms::ControlDesign label;
  label.kind = ControlKind::Label;
  label.name = name;
  label.geometry = geometry;
  label.caption = name;
  label.alignment = alignment;
  return label;
}

forms::FormDesign Form3Design() {
  forms::FormDesign design;
  design.name = "Form3";
  design.caption = "取り出し中...";
  design.clientWidth = 4320;
  design.clientHeight = 1920;
  design.border = forms::BorderStyle::FixedSingle;
  design.controlBox = false;
  design.minButton = false;
  design.maxButton = false;

  forms::ControlDesign title = LabelDesign("lblTitle", {120, 120, 4095, 375}, Alignment::Left);
  title.caption = "Title";
  title.foreColor = forms::Rgb{0, 0, 192};
  title.font = StatusFont(true);

  forms::ControlDesign label1 = LabelDesign("Label1", {120, 720, 4095, 375}, Alignment::Center);
  label1.font = StatusFont(false);

  forms::ControlDesign command1;
  command1.kind = ControlKind::CommandButton;
  command1.name = "Command1";
  command1.geometry = {1320, 1320, 1815, 375};
  command1.caption = "中断";
  command1.tabIndex = 0;

  design.controls = {
      title,
      label1,
      command1,
      LabelDesign("Label3", {120, 1440, 975, 255}, Alignment::Left),
      LabelDesign("Label2", {3480, 1440, 615, 255}, Alignment::Right),
  };
  return design;
}

}  // namespace

Form3::Form3(forms::Application& app, files::FileSystem& fs, const Drives& drives)
    : Form(app, Form3Design()), fs_(fs), drives_(drives) {
  OnLoad = [this] { Form_Load(); };
  Command1().OnClick = [this] { Command1_Click(); };
}

void Form3::Main(const std::string& iniFile, const std::string& vDrv, const std::string& OutDir) {
  // Read once: a run of many entries costs one pass over the file.
  const BatchSettings settings(fs_, iniFile);
  // A count that does not fit 16 bits is refused like one of 0.
  const std::optional<std::int16_t> fileCount =
      RoundToInt16(ReadNumber(settings.Read("Files", "0")));
  if (!fileCount || *fileCount <= 0) {
    ShowFailure(App(), kSettingsUnreadable);
    return;
  }
  BaseName = settings.Read("Base", "Wave");
  // A prefix that names another folder or device would write outside OutDir.
  if (!IsSafeBaseName(BaseName)) {
    ShowFailure(App(), kSettingsUnreadable);
    return;
  }
  const std::string title = settings.Read("Name", "");
  Load();
  lblTitle().SetCaption(title);
  WaveCount = 0;
  stopPressed_ = false;
  Show(forms::ShowMode::Modeless);

  try {
    const std::string total = std::to_string(*fileCount);
    for (int pass = 1; pass <= *fileCount; ++pass) {
      abortRequested_ = false;
      Label3().SetCaption(std::to_string(pass) + " / " + total);
      const std::string entry = settings.Read("File" + std::to_string(pass), "");
      if (entry.empty()) break;
      SourcePath = drives_.Locate(vDrv, entry);
      if (!IsDataFile(SourcePath)) {
        std::string message = SourcePath + "\r\n" + kNotFound;
        if (const auto letter = drives_.UnmappedLetter(vDrv)) {
          message += "\r\n\r\n" + UnmappedDriveHint(*letter);
        }
        ShowFailure(App(), message);
        NoteCause(SourcePath, NotDataFileReason(SourcePath));
        break;
      }
      if (!engine::ExtractWaves(fs_, SourcePath, OutDir, BaseName, WaveCount, *this,
                                scanOptions_)) {
        break;
      }
      // A stop handled after the scan reached the end of the data still ends the run.
      if (stopPressed_) break;
    }
  } catch (const std::exception& error) {
    ShowFailure(App(), kReadFailed);
    if (const auto* fileError = dynamic_cast<const files::FileError*>(&error)) {
      NoteCause(fileError->Path(), fileError->Reason());
    }
  }
  Unload();
}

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

void Form3::NoteCause(const std::string& path, const std::string& reason) const {
  if (scanOptions_.failureNotes != nullptr && !reason.empty()) {
    scanOptions_.failureNotes->FailureCause(path, reason);
  }
}

bool Form3::IsDataFile(const std::string& path) {
  const files::EntryInfo info = fs_.Inspect(path);
  // A link to a data file is that data file.
  return info.target == files::EntryKind::Regular && !info.hidden && !info.system;
}

void Form3::Form_Load() {
  Label1().SetCaption("");
  Label2().SetCaption("");
  CentreOnScreen(*this);
}

void Form3::Command1_Click() {
  abortRequested_ = true;
  stopPressed_ = true;
}

void Form3::SetLabel1(const std::string& text) { Label1().SetCaption(text); }

void Form3::SetLabel2(const std::string& text) { Label2().SetCaption(text); }

void Form3::DoEvents() { App().DoEvents(); }

void Form3::ErrorMessage(const std::string& text) { ShowFailure(App(), text); }

}  // namespace tavrolin::runs

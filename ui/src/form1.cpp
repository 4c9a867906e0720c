#include "ui/form1.h"

#include <exception>
#include <utility>

#include "files/streams.h"
#include "language/language.h"
#include "runs/progress_window.h"
#include "runs/start_checks.h"
#include "ui/module1.h"

namespace tavrolin::ui {

namespace {

using forms::ControlDesign;
using forms::ControlKind;

namespace texts {
constexpr const char* kCaption = "Tavrolin";
constexpr const char* kSearchMode = "自分で探す";
constexpr const char* kSettingsMode = "設定ファイルで取り出す";
constexpr const char* kBrowse = "参照...";
constexpr const char* kBrowseFolderTip = "フォルダ選択";
constexpr const char* kBrowseFileTip = "ターゲットファイル選択";
constexpr const char* kStart = "取り出し実行";
constexpr const char* kOutputFolderBusy = "出力先フォルダは他の取り出しで使用中です。";
constexpr const char* kStreamRefused =
    "パイプ（FIFO）はこのウィンドウでは読めません。コマンドライン版で読んでください。";
constexpr const char* kStartTip = "取り出しを開始します。";
constexpr const char* kTargetFileLabel = "ターゲットファイル名";
constexpr const char* kDriveLabel = "対象ドライブ";
constexpr const char* kSettingsFileLabel = "設定ファイル名";
constexpr const char* kOutputFolderLabel = "出力先フォルダ";
constexpr const char* kDefaultDrive = "Q:";
constexpr const char* kQuestion = "音声ファイルを取り出します。\r開始してもよろしいですか？";
constexpr const char* kBrowseFolderTitle = "出力先のフォルダを選択してください";
constexpr const char* kDriveFolderTitle = "ドライブ %s: として使うフォルダを選択してください";
constexpr const char* kHelpStem = "Tavrolin";
constexpr const char* kHelpMissing = "ヘルプファイルが見つかりません";
constexpr const char* kSettingsFiles = "設定ファイル(*.ini)";
constexpr const char* kAllFiles = "全てのファイル(*.*)";
}  // namespace texts

using language::Translate;

// A filter holds its own NULs: description, NUL, pattern, NUL.
std::string Filter(const char* description, std::string_view pattern) {
  std::string filter = Translate(description);
  filter += '\0';
  filter += pattern;
  filter += '\0';
  return filter;
}

// Where the options menu's marks are kept between runs.
constexpr const char* kOptionsSection = "Options";
constexpr const char* kThoroughKey = "Thorough";
constexpr const char* kReportKey = "Report";
constexpr const char* kSkipUnreadableKey = "SkipUnreadable";
constexpr const char* kOpenResultsKey = "OpenResults";

constexpr int kPathBoxLimit = 250;
constexpr int kDriveBoxLimit = 2;
constexpr int kCaretAfterEnd = 256;  // past any text the boxes can hold
constexpr std::uint32_t kOnlyFileSystemFolders = 1;

// Base of the builders below. An index of -1 marks a control that stands alone. An empty container
// places the control on the form itself; otherwise it names the parent together with its index, as
// in "Frame2(1)".
ControlDesign Control(ControlKind kind, std::string name, int index, std::string container,
                      forms::Geometry geometry, std::string caption = {}) {
  ControlDesign design;
  design.kind = kind;
  design.name = std::move(name);
  design.index = index;
  design.container = std::move(container);
  design.geometry = geometry;
  design.caption = std::move(caption);
  return design;
}

ControlDesign OptionButton(int index, forms::Geometry geometry, const char* caption, int tabIndex) {
  ControlDesign design =
      Control(ControlKind::OptionButton, "Option1", index, "", geometry, Translate(caption));
  design.graphical = true;
  design.tabIndex = tabIndex;
  return design;
}

ControlDesign Button(std::string name, int index, std::string container, forms::Geometry geometry,
                     const char* caption, const char* toolTip, int tabIndex) {
  ControlDesign design = Control(ControlKind::CommandButton, std::move(name), index,
                                 std::move(container), geometry, Translate(caption));
  design.toolTip = Translate(toolTip);
  design.tabIndex = tabIndex;
  return design;
}

// The browse buttons' place: their design's in Japanese; in any other
// language wider to the left, keeping their right edge, for "Browse...".
forms::Geometry BrowseGeometry(forms::Twips left, forms::Twips top) {
  constexpr forms::Twips kDesignWidth = 750;
  constexpr forms::Twips kWideWidth = 1080;
  constexpr forms::Twips kHeight = 270;
  const forms::Twips width = language::Chosen() == language::kWritten ? kDesignWidth : kWideWidth;
  return {left + kDesignWidth - width, top, width, kHeight};
}

enum class Drops { Accepted, Ignored };

ControlDesign TextBox(std::string name, int index, std::string container, forms::Geometry geometry,
                      int maxLength, Drops drops, int tabIndex) {
  ControlDesign design =
      Control(ControlKind::TextBox, std::move(name), index, std::move(container), geometry);
  design.maxLength = maxLength;
  design.acceptsDrops = drops == Drops::Accepted;
  design.tabIndex = tabIndex;
  return design;
}

ControlDesign Label(int index, std::string container, forms::Geometry geometry,
                    const char* caption) {
  return Control(ControlKind::Label, "Label1", index, std::move(container), geometry,
                 Translate(caption));
}

forms::FormDesign Form1Design() {
  forms::FormDesign design;
  design.name = "Form1";
  design.caption = texts::kCaption;
  design.clientWidth = 4710;
  design.clientHeight = 2670;
  design.border = forms::BorderStyle::FixedSingle;
  design.controlBox = true;
  design.minButton = true;
  design.maxButton = false;
  design.icon = kIconResource;

  ControlDesign command1 =
      Button("Command1", -1, "", {3360, 1680, 1215, 855}, texts::kStart, texts::kStartTip, 9);
  command1.graphical = true;
  command1.picture = kIconResource;

  // In the order of the window description; the tab order is Option1(0),
  // Text1(0), cmdRef(0), TxtDrv, Option1(1), Text1(1), cmdRef(1), Text2,
  // cmdRef2, Command1.
  design.controls = {
      OptionButton(1, {2640, 120, 1695, 375}, texts::kSearchMode, 4),
      OptionButton(0, {240, 120, 2295, 375}, texts::kSettingsMode, 0),
      Button("cmdRef2", -1, "", BrowseGeometry(2520, 1800), texts::kBrowse, texts::kBrowseFolderTip,
             8),
      TextBox("Text2", -1, "", {120, 2040, 3135, 270}, kPathBoxLimit, Drops::Accepted, 7),
      // Empty and 36 twips high: a thin line under the menu bar.
      Control(ControlKind::Frame, "Frame1", 2, "", {0, 0, 4860, 36}),
      command1,
      Control(ControlKind::Frame, "Frame2", 1, "", {120, 240, 4455, 1095}),
      TextBox("Text1", 1, "Frame2(1)", {240, 600, 3975, 270}, kPathBoxLimit, Drops::Accepted, 5),
      Button("cmdRef", 1, "Frame2(1)", BrowseGeometry(3480, 360), texts::kBrowse,
             texts::kBrowseFileTip, 6),
      Label(0, "Frame2(1)", {240, 360, 1575, 255}, texts::kTargetFileLabel),
      Control(ControlKind::Frame, "Frame2", 0, "", {120, 240, 4455, 1335}),
      // Manual drop mode without a handler: a drop on the drive box changes nothing.
      TextBox("TxtDrv", -1, "Frame2(0)", {1320, 960, 735, 270}, kDriveBoxLimit, Drops::Ignored, 3),
      Button("cmdRef", 0, "Frame2(0)", BrowseGeometry(3480, 360), texts::kBrowse,
             texts::kBrowseFileTip, 2),
      TextBox("Text1", 0, "Frame2(0)", {240, 600, 3975, 270}, kPathBoxLimit, Drops::Accepted, 1),
      Label(3, "Frame2(0)", {240, 960, 1095, 255}, texts::kDriveLabel),
      Label(1, "Frame2(0)", {240, 360, 1575, 255}, texts::kSettingsFileLabel),
      Label(2, "", {120, 1800, 1215, 255}, texts::kOutputFolderLabel),
  };

  design.menus = {
      {"mnuFile", "", Translate("ファイル(&F)")},
      {"mnuEnd", "mnuFile", Translate("終了(&X)")},
      {"mnuOptions", "", Translate("オプション(&O)")},
      {"mnuThorough", "mnuOptions", Translate("すべての位置を調べる(&T)")},
      {"mnuReport", "mnuOptions", Translate("レポートを書き出す(&R)")},
      {"mnuSkipUnreadable", "mnuOptions", Translate("読めない部分を飛ばして続ける(&S)")},
      {"mnuOpenResults", "mnuOptions", Translate("終わったら結果を開く(&V)")},
      {"mnuHelpTop", "", Translate("ヘルプ(&H)")},
      {"mnuHelp", "mnuHelpTop", Translate("ヘルプ")},
      {"Sepa1", "mnuHelpTop", "-"},
      {"mnuHome", "mnuHelpTop", Translate("ホームページ")},
      {"Sepa2", "mnuHelpTop", "-"},
      {"mnuVer", "mnuHelpTop", Translate("バージョン情報(A)...")},
  };
  return design;
}

// Enables the window and the start button again and brings the window to the
// front when a run is over, however it ended.
class AfterRun {
 public:
  explicit AfterRun(Form1& form) : form_(form) {}
  AfterRun(const AfterRun&) = delete;
  AfterRun& operator=(const AfterRun&) = delete;
  // Runs on leaving Command1_Click, after its catch block has finished, and undoes both disabling
  // calls made there before raising the window.
  ~AfterRun() {
    form_.SetEnabled(true);
    form_.Command1().SetEnabled(true);
    form_.ZOrder();
  }

 private:
  Form1& form_;
};

}  // namespace

Form1::Form1(forms::Application& app, files::FileSystem& fs, const runs::Drives& drives)
    : Form(app, Form1Design()),
      fs_(fs),
      drives_(drives),
      form2_(app, fs),
      form3_(app, fs, drives),
      frmAbout_(app) {
  OnLoad = [this] { Form_Load(); };
  for (std::int16_t index : {0, 1}) {
    Option1(index).OnClick = [this, index] { Option1_Click(index); };
    Text1(index).OnLostFocus = [this, index] { Text1_LostFocus(index); };
    Text1(index).OnDrop = [this, index](const forms::DataObject& data) {
      Text1_OLEDragDrop(index, data);
    };
    cmdRef(index).OnClick = [this, index] { cmdRef_Click(index); };
  }
  Text2().OnLostFocus = [this] { Text2_LostFocus(); };
  Text2().OnDrop = [this](const forms::DataObject& data) { Text2_OLEDragDrop(data); };
  TxtDrv().OnLostFocus = [this] { TxtDrv_LostFocus(); };
  TxtDrv().OnKeyPress = [this](std::int16_t& keyAscii) { TxtDrv_KeyPress(keyAscii); };
  cmdRef2().OnClick = [this] { cmdRef2_Click(); };
  Command1().OnClick = [this] { Command1_Click(); };
  MenuNamed("mnuEnd").OnClick = [this] { mnuEnd_Click(); };
  MenuNamed("mnuHelp").OnClick = [this] { mnuHelp_Click(); };
  MenuNamed("mnuHome").OnClick = [this] { mnuHome_Click(); };
  MenuNamed("mnuVer").OnClick = [this] { mnuVer_Click(); };
  mnuThorough().OnClick = [this] { mnuThorough_Click(); };
  mnuReport().OnClick = [this] { mnuReport_Click(); };
  mnuSkipUnreadable().OnClick = [this] { mnuSkipUnreadable_Click(); };
  mnuOpenResults().OnClick = [this] { mnuOpenResults_Click(); };
}

// Selects no mode: the focus the window gets when it first shows goes to
// Option1(0), which selects it and runs Option1_Click.
void Form1::Form_Load() {
  Text1(0).SetText(App().Command());
  Text1(1).SetText(App().Command());
  TxtDrv().SetText(texts::kDefaultDrive);
  Text2().SetText(DefaultOutputFolder());
  // The options as the last run left them; never saved: both off, as designed.
  if (App().GetSetting(kOptionsSection, kThoroughKey) == "1") mnuThorough().SetChecked(true);
  if (App().GetSetting(kOptionsSection, kReportKey) == "1") mnuReport().SetChecked(true);
  if (App().GetSetting(kOptionsSection, kSkipUnreadableKey) == "1") {
    mnuSkipUnreadable().SetChecked(true);
  }
  if (App().GetSetting(kOptionsSection, kOpenResultsKey) == "1") {
    mnuOpenResults().SetChecked(true);
  }
  runs::CentreOnScreen(*this);
}

// Reads the state of Option1(0) rather than the index, so one body serves both buttons. The two
// frames start at the same point and overlap, so showing one has to go with hiding the other.
void Form1::Option1_Click(std::int16_t /*Index*/) {
  if (Option1(0).Value()) {
    Frame2(0).SetVisible(true);
    Frame2(1).SetVisible(false);
  } else {
    Frame2(0).SetVisible(false);
    Frame2(1).SetVisible(true);
  }
}

void Form1::Command1_Click() {
  const bool settingsMode = Option1(0).Value();
  // The boxes are handed over as they stand, untrimmed.
  const std::string iniFile = Text1(0).Text();
  const std::string vDrv = TxtDrv().Text();
  const std::string Src = Text1(1).Text();
  // A pipe or FIFO (a field, a picked or dropped name, <(...) on the command
  // line) can be read only once, front to back: the command line keeps such
  // a stream before its run, this window does not. It is named as what it
  // is, not as a file that is not there; "-" here is a file of that name.
  if (!settingsMode && Src != files::kStandardInput && files::IsStream(Src)) {
    runs::ShowFailure(App(), Src + "\r\n" + Translate(texts::kStreamRefused));
    if (Text1(1).CanFocus()) Text1(1).SetFocus();
    return;
  }
  const runs::StartCheckResult check = settingsMode ? runs::CheckSettingsStart(fs_, iniFile, vDrv)
                                                    : runs::CheckSearchStart(fs_, Src);
  if (!check.Passed()) {
    runs::ShowFailure(App(), check.message);
    forms::TextBox* box = nullptr;
    switch (check.focus) {
      case runs::FocusBox::SettingsFile:
        box = &Text1(0);
        break;
      case runs::FocusBox::Drive:
        box = &TxtDrv();
        break;
      case runs::FocusBox::TargetFile:
        box = &Text1(1);
        break;
      case runs::FocusBox::None:
        break;
    }
    if (box != nullptr && box->CanFocus()) box->SetFocus();
    return;
  }

  if (settingsMode) {
    if (const auto letter = drives_.UnmappedLetter(vDrv)) OfferDriveFolder(*letter);
  }

  const std::string OutDir = runs::OutputFolder(Text2().Text(), DefaultOutputFolder(), fs_.Style());
  // Held for the whole run: two runs into one folder would replace each
  // other's files.
  const std::unique_ptr<files::FolderLock> outputLock = fs_.LockFolder(OutDir);
  if (!outputLock) {
    runs::ShowFailure(App(), OutDir + "\r\n" + Translate(texts::kOutputFolderBusy));
    return;
  }
  if (App().MsgBox(Translate(texts::kQuestion), forms::MsgBoxIcon::Exclamation,
                   forms::MsgBoxButtons::OkCancel,
                   runs::kMessageTitle) != forms::MsgBoxResult::Ok) {
    return;
  }

  Command1().SetEnabled(false);
  SetEnabled(false);
  const AfterRun afterRun(*this);
  const runs::RunChoices choices{mnuThorough().Checked(), mnuReport().Checked(),
                                 mnuOpenResults().Checked(), mnuSkipUnreadable().Checked()};
  try {
    if (settingsMode) {
      form3_.SetChoices(choices);
      form3_.Main(iniFile, vDrv, OutDir);
    } else {
      form2_.SetChoices(choices);
      form2_.Main(Src, OutDir);
    }
  } catch (const std::exception&) {
    // A run reports its own failures; whatever still escapes it is dropped.
  }
}

void Form1::TrimBox(forms::TextBox& box) { box.SetText(runs::TrimSpaces(box.Text())); }

void Form1::Text1_LostFocus(std::int16_t Index) { TrimBox(Text1(Index)); }

void Form1::Text2_LostFocus() { TrimBox(Text2()); }

void Form1::TxtDrv_LostFocus() { TrimBox(TxtDrv()); }

// Shared by the drop handlers of the path boxes. Takes one item, number 1 of the list, and
// replaces the whole text with it; a drop without a file list or with a blank item leaves the box
// as it was.
void Form1::TakeDroppedItem(forms::TextBox& box, const forms::DataObject& data) {
  // A drop handler ends at its first error, silently, keeping what it did.
  try {
    if (!data.GetFormat(forms::DataObject::kFileListFormat)) return;
    const std::string item = runs::TrimSpaces(data.Files(1));
    if (item.empty()) return;
    box.SetText(item);
    // Follows SetText because the caret position refers to the text now in the box; 256 lies
    // beyond the 250 characters a path box accepts.
    box.SetSelStart(kCaretAfterEnd);
    box.SetFocus();
  } catch (const std::exception&) {
  }
}

void Form1::Text1_OLEDragDrop(std::int16_t Index, const forms::DataObject& Data) {
  TakeDroppedItem(Text1(Index), Data);
}

void Form1::Text2_OLEDragDrop(const forms::DataObject& Data) { TakeDroppedItem(Text2(), Data); }

// A drive is a letter and a colon; editing keys (Backspace and the other
// control characters) still work.
void Form1::TxtDrv_KeyPress(std::int16_t& KeyAscii) {
  const bool letter = (KeyAscii >= 'A' && KeyAscii <= 'Z') || (KeyAscii >= 'a' && KeyAscii <= 'z');
  const bool control = (KeyAscii >= 0 && KeyAscii < 32) || KeyAscii == 127;
  // Writing 0 through the reference discards the key. For example 'q' (113), ':' (58) and
  // Backspace (8) pass unchanged, while '1' (49) and negative codes match none of the tests and
  // become 0.
  if (!letter && !control && KeyAscii != ':') KeyAscii = 0;
}

void Form1::cmdRef_Click(std::int16_t Index) {
  std::string filter;
  std::string initDir;
  if (Index == 0) {
    filter = Filter(texts::kSettingsFiles, "*.ini");
    initDir = App().CurDir();
  } else {
    filter = Filter(texts::kAllFiles, "*.*");
    initDir = Text1(Index).Text().empty() ? App().CurDir() : Text1(Index).Text();
  }
  const std::string chosen = Module1::ShowOpenFileDialog(*this, filter, initDir);
  if (!chosen.empty()) Text1(Index).SetText(chosen);
}

std::string Form1::ChooseFolder(const std::string& title) {
  forms::BrowseFolderRecord record;
  record.owner = this;
  record.title = title;
  record.flags = kOnlyFileSystemFolders;
  const std::optional<std::string> buffer = App().BrowseForFolder(record);
  // Callers see a missing choice as an empty string, the same as a path that is blank after
  // trimming.
  if (!buffer) return "";
  std::string path = *buffer;
  while (!path.empty() && path.back() == '\0') path.pop_back();
  // The NULs have to go first, because spaces in front of them are not at the end until then:
  // "Out", two spaces and two NULs become "Out".
  return runs::TrimSpaces(path);
}

void Form1::cmdRef2_Click() {
  const std::string path = ChooseFolder(Translate(texts::kBrowseFolderTitle));
  if (!path.empty()) Text2().SetText(path);
}

// A letter with no folder gets one chosen now, kept for later runs; without a
// choice the run goes on and its not-found message says how to give one.
void Form1::OfferDriveFolder(char letter) {
  const std::string title = language::Format(texts::kDriveFolderTitle, {std::string(1, letter)});
  const std::string path = ChooseFolder(title);
  if (!path.empty()) runs::SaveDriveFolder(App(), letter, path);
}

void Form1::mnuEnd_Click() {
  Unload();
  App().End();
}

void Form1::mnuHelp_Click() {
  // The page in the language of the windows.
  const std::string helpPath =
      fs_.Join(App().Path(), language::LocalFileName(texts::kHelpStem, ".html"));
  bool found = false;
  try {
    // As a plain directory listing sees it: no folders, no hidden or system files.
    const files::EntryInfo entry = fs_.Inspect(helpPath);
    found = (entry.kind == files::EntryKind::Regular || entry.kind == files::EntryKind::Link) &&
            !entry.hidden && !entry.system;
  } catch (const files::FileError&) {
  }
  if (found) {
    OpenPage(App(), helpPath);
  } else {
    runs::ShowFailure(App(), Translate(texts::kHelpMissing));
  }
}

void Form1::mnuHome_Click() { OpenPage(App(), kHomePage); }

// The program's folder, where the program may write there (as a copy of its
// own folder allows); else the user's music folder, else the home folder.
std::string Form1::DefaultOutputFolder() {
  std::string program = App().Path();
  if (fs_.CanCreateIn(program)) return program;
  for (const forms::UserFolderKind kind :
       {forms::UserFolderKind::Music, forms::UserFolderKind::Home}) {
    std::string folder = App().UserFolder(kind);
    if (!folder.empty() && fs_.CanCreateIn(folder)) return folder;
  }
  return program;
}

void Form1::mnuVer_Click() { frmAbout_.Show(forms::ShowMode::Modal); }

// The mark is flipped first and then read back, so the stored "1" or "0" is the new state.
// Form_Load compares with the same "1", so both have to change together.
void Form1::ToggleOption(forms::Menu& item, const char* key) {
  item.SetChecked(!item.Checked());
  App().SaveSetting(kOptionsSection, key, item.Checked() ? "1" : "0");
}

void Form1::mnuThorough_Click() { ToggleOption(mnuThorough(), kThoroughKey); }

void Form1::mnuReport_Click() { ToggleOption(mnuReport(), kReportKey); }

void Form1::mnuSkipUnreadable_Click() { ToggleOption(mnuSkipUnreadable(), kSkipUnreadableKey); }

void Form1::mnuOpenResults_Click() { ToggleOption(mnuOpenResults(), kOpenResultsKey); }

}  // namespace tavrolin::ui

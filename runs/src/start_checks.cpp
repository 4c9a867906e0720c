#include "runs/start_checks.h"

#include <cstdint>
#include <exception>

#include "language/language.h"

namespace tavrolin::runs {

namespace {

struct CheckText {
  StartCheck check;
  const char* message;
  FocusBox focus;
};

constexpr CheckText kCheckTexts[] = {
    {StartCheck::SettingsNameEmpty, "設定ファイル名を入力してください。", FocusBox::SettingsFile},
    {StartCheck::SettingsNotFound, "設定ファイルが見つかりません。", FocusBox::SettingsFile},
    {StartCheck::DriveEmpty, "対象ドライブを入力してください。", FocusBox::Drive},
    {StartCheck::TargetNameEmpty, "ターゲットファイル名を入力してください。", FocusBox::TargetFile},
    {StartCheck::TargetNotFound, "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
    {StartCheck::TargetTooShort, "ターゲットファイルにはデータがありません。",
     FocusBox::TargetFile},
};

}  // namespace

StartCheckResult FailedCheck(StartCheck check) {
  for (const CheckText& text : kCheckTexts) {
    if (text.check == check) return {check, language::Translate(text.message), text.focus};
  }
  std::terminate();  // every failing check has its row above
}

namespace {

StartCheckResult Failed(StartCheck check) { return FailedCheck(check); }

// A file this short cannot hold a block and the bytes after it.
constexpr std::int64_t kShortestTarget = 20;

}  // namespace

bool FileExists(files::FileSystem& fs, const std::string& path) {
  try {
    // A link counts as what it leads to; a disc or a disk is read like a file.
    const files::EntryKind kind = fs.Inspect(path).target;
    return kind == files::EntryKind::Regular || kind == files::EntryKind::Device;
  } catch (const files::FileError&) {
    return false;
  }
}

StartCheckResult CheckSettingsStart(files::FileSystem& fs, const std::string& iniFile,
                                    const std::string& drive) {
  if (iniFile.empty()) return Failed(StartCheck::SettingsNameEmpty);
  if (!FileExists(fs, iniFile)) return Failed(StartCheck::SettingsNotFound);
  if (drive.empty()) return Failed(StartCheck::DriveEmpty);
  return {};
}

StartCheckResult CheckSearchStart(files::FileSystem& fs, const std::string& src) {
  if (src.empty()) return Failed(StartCheck::TargetNameEmpty);
  if (!FileExists(fs, src)) return Failed(StartCheck::TargetNotFound);
  // A length that cannot be read counts as no data, as in the main window.
  std::int64_t length = 0;
  try {
    length = fs.Length(src);
  } catch (const files::FileError&) {
    length = 0;
  }
  if (length <= kShortestTarget) return Failed(StartCheck::TargetTooShort);
  return {};
}

std::string OutputFolder(const std::string& text, const std::string& defaultFolder,
                         PathStyle style) {
  std::string folder = TrimSpaces(text);
  if (folder.empty()) folder = defaultFolder;
  return files::WithoutTrailingSeparator(std::move(folder), style);
}

}  // namespace tavrolin::runs

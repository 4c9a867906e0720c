// The checks a run's inputs pass before the run starts, written once for the
// main window and the command line. They show nothing themselves: the caller
// shows the message and moves the focus.
#pragma once

#include <string>

#include "files/file_system.h"

#include "runs/text.h"

namespace tavrolin::runs {

enum class StartCheck {
  Passed,
  SettingsNameEmpty,  // "設定ファイル名を入力してください。"
  SettingsNotFound,   // "設定ファイルが見つかりません。"
  DriveEmpty,         // "対象ドライブを入力してください。"
  TargetNameEmpty,    // "ターゲットファイル名を入力してください。"
  TargetNotFound,     // "ターゲットファイルが見つかりません。"
  TargetTooShort,     // "ターゲットファイルにはデータがありません。"
};

// The box that takes the focus after a failed check.
enum class FocusBox {
  None,
  SettingsFile,  // Text1(0)
  Drive,         // TxtDrv
  TargetFile,    // Text1(1)
};

struct StartCheckResult {
  StartCheck check = StartCheck::Passed;
  std::string message;  // empty when passed
  FocusBox focus = FocusBox::None;

  bool Passed() const { return check == StartCheck::Passed; }
};

// Settings-file mode: the settings file's name and the drive text, both as
// typed (not trimmed).
StartCheckResult CheckSettingsStart(files::FileSystem& fs, const std::string& iniFile,
                                    const std::string& drive);

// Search mode: the target file's name as typed (not trimmed); the file must be
// longer than 20 bytes.
StartCheckResult CheckSearchStart(files::FileSystem& fs, const std::string& src);

// The result of a check that failed for a reason found elsewhere (standard
// input that is a folder): its message and focus as the check's own.
StartCheckResult FailedCheck(StartCheck check);

// The existence test of both modes: one name, taken literally (wildcards are
// ordinary characters); hidden and system files count, folders do not; on
// POSIX only a regular file exists. A link counts as what it leads to. A name
// the file system rejects is missing.
bool FileExists(files::FileSystem& fs, const std::string& path);

using files::PathStyle;

// OutDir from the output box: spaces trimmed, defaultFolder when that leaves
// nothing, then one trailing separator of style removed (so "D:\" becomes "D:").
std::string OutputFolder(const std::string& text, const std::string& defaultFolder,
                         PathStyle style);

}  // namespace tavrolin::runs

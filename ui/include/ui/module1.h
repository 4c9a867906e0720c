// The code module: the start procedure and the open-file dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"
#include "ui/form1.h"

// The rest of the original's module, its settings reader, is
// runs::Module1::ReadSetting (runs/settings.h): the batch run below the
// windows reads settings too, and runs may not see ui.
namespace tavrolin::ui::Module1 {

// The program's start: nothing at all when another instance is running;
// otherwise the main window, shown. The program lives while it is loaded.
std::unique_ptr<Form1> StartUp(forms::Application& app, files::FileSystem& fs,
                               const runs::Drives& drives);

// The open-file record's flags and title; its other values are the record's defaults.
inline constexpr std::uint32_t kOfnExplorer = 0x80000;
inline constexpr std::uint32_t kOfnFileMustExist = 0x1000;
inline constexpr std::uint32_t kOfnPathMustExist = 0x800;
inline constexpr std::uint32_t kOfnHideReadOnly = 0x4;
inline constexpr const char* kOpenFileTitle = "ターゲットファイルの選択";

// The open-file dialog, modal to owner, in initDir, listing what filter
// (description NUL pattern NUL) names. Returns the chosen file's full path,
// or "" when the dialog was cancelled or failed.
std::string ShowOpenFileDialog(const forms::Form& owner, const std::string& filter,
                               const std::string& initDir);

}  // namespace tavrolin::ui::Module1

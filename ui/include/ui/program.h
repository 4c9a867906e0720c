// The whole program on a GUI back-end: one call for the entry points.
#pragma once

#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"

namespace tavrolin::ui {

// Module1.StartUp, then the back-end's event loop until the program ends.
// Returns at once, showing nothing, when another instance is running.
// drives: where a settings file's entries are looked up for the drive box's
// drive (runs::NativeDrives(fileSystem) unless the back-end knows better).
void RunProgram(forms::Application& app, files::FileSystem& fileSystem, const runs::Drives& drives);

// The same with the machine's own drives; where folders stand for drives, a
// letter's folder comes from the environment or from an earlier choice.
void RunProgram(forms::Application& app, files::FileSystem& fileSystem);

}  // namespace tavrolin::ui

// The whole program on a GUI back-end: one call for the entry points.
#pragma once

#include <functional>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"

namespace tavrolin::ui {

// The folder that stands for a drive named in the drive box ("Q:"), where a
// settings file's entries ("\DATA\MUSIC.BIN") are looked up. On Windows it is
// the drive itself; on POSIX the back-end decides (a folder the user named).
// Left empty, the drive text is used as it stands.
using DriveRoot = std::function<std::string(const std::string& drive)>;

// Module1.StartUp, then the back-end's event loop until the program ends.
// Returns at once, showing nothing, when another instance is running.
void RunProgram(forms::Application& app, files::FileSystem& fileSystem,
                const DriveRoot& driveRoot = {});

}  // namespace tavrolin::ui

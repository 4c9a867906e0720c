#include "ui/program.h"

namespace tavrolin::ui {

void RunProgram(forms::Application& app, files::FileSystem& fileSystem,
                const runs::Drives& drives) {
  // Filled in with the main window.
  (void)fileSystem;
  (void)drives;
  if (app.PrevInstance()) return;
}

void RunProgram(forms::Application& app, files::FileSystem& fileSystem) {
  const auto drives = runs::NativeDrives();
  RunProgram(app, fileSystem, *drives);
}

}  // namespace tavrolin::ui

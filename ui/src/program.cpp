#include "ui/program.h"

namespace tavrolin::ui {

void RunProgram(forms::Application& app, files::FileSystem& fileSystem,
                const DriveRoot& driveRoot) {
  // Filled in with the main window.
  (void)fileSystem;
  (void)driveRoot;
  if (app.PrevInstance()) return;
}

}  // namespace tavrolin::ui

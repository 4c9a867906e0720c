/*
 * Starts the main window and runs the event loop for it.
 */
#include "ui/program.h"

#include "forms/backend.h"
#include "ui/module1.h"

namespace tavrolin::ui {

void RunProgram(forms::Application& app, files::FileSystem& fileSystem,
                const runs::Drives& drives) {
  // Owned by this scope, so the window object outlives the event loop below.
  const std::unique_ptr<Form1> form1 = Module1::StartUp(app, fileSystem, drives);
  if (!form1) return;
  app.GetBackend().Run();
}

void RunProgram(forms::Application& app, files::FileSystem& fileSystem) {
  const auto drives = runs::DesktopProgramDrives(fileSystem, app);
  RunProgram(app, fileSystem, *drives);
}

}  // namespace tavrolin::ui

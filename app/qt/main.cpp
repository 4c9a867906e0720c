// tavrolin-gui: the program's windows on the Linux desktop.
#include <QApplication>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "qtforms/qt_backend.h"
#include "ui/program.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrolin"));

  tavrolin::qtforms::QtOptions options;
  // The arguments as one text, the way the main window takes its command line.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) options.commandLine += ' ';
    options.commandLine += argv[i];
  }
  tavrolin::qtforms::QtBackend backend(std::move(options));
  tavrolin::forms::Application app(backend);
  // Drive letters map to folders as for the command line (TAVROLIN_DRIVE_Q=/media/disc).
  tavrolin::ui::RunProgram(app, tavrolin::files::NativeFileSystem());
  return 0;
}

// tavrolin-gui: the program's windows on the Linux desktop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "language/language.h"
#include "qtforms/qt_backend.h"
#include "ui/program.h"

namespace {

// Built, the program's images and help page lie beside it; installed, they
// lie in share/tavrolin beside bin/, and that folder stands for the program's.
std::string InstalledFolder() {
  const QDir programFolder(QCoreApplication::applicationDirPath());
  if (QFileInfo::exists(programFolder.filePath(QStringLiteral("tavrolin.png")))) return {};
  const QString shared =
      QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/tavrolin")));
  if (!QFileInfo::exists(shared + QStringLiteral("/tavrolin.png"))) return {};
  return QDir::toNativeSeparators(shared).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  tavrolin::language::Choose(tavrolin::language::OfUser());
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrolin"));
  // Lets the desktop match the windows to tavrolin.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrolin"));

  tavrolin::qtforms::QtOptions options;
  options.appPath = InstalledFolder();
  options.resourceFolder = options.appPath;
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

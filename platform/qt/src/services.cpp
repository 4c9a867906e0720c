// What the program asks of the desktop: message boxes, the file and folder
// choosers, the screen, the single-instance lock, opening a page, settings.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "backend.h"
#include "instance_lock.h"
#include "language/language.h"

namespace tavrolin::qtforms {
namespace {

// Runs Qt dialogs and desktop calls on the model's behalf and hands the answers back as the
// model's own types, text crossing through ToQt and FromQt. A dialog takes its parent from
// DialogParent, is made application modal, passes RunDialogHook when it is otherwise ready, and
// then blocks in exec until the user answers. Where an option such as the lock file, settings file
// or application path is empty, a default stands in. The last measured frame and the outcome of
// the instance lock are remembered between calls.
QString MessageText(const std::string& text) { return ToQt(forms::MessageLines(text)); }

// Room for the name column beside size, type and date in Japanese.
constexpr QSize kFileDialogSize(760, 460);
constexpr int kSidebarWidth = 150;

// Columns of a file dialog's detail view as wide as what they show, the name
// taking what is left.
void FitColumns(QFileDialog& dialog) {
  // A dialog without tree views passes through here unchanged.
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    // A resize mode can be set only on a section that exists, so a header that has no columns yet
    // is left as it is.
    if (header->count() == 0) continue;
    // Otherwise the last column would claim the spare width that is meant for the name.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  // The places beside the listing wide enough for their Japanese names.
  if (auto* splitter = dialog.findChild<QSplitter*>()) {
    // The splitter may not have been laid out yet and then reports too small a width, so the
    // dialog's own is the least assumed: 760 splits into 150 and 610.
    const int total = std::max(splitter->width(), kFileDialogSize.width());
    splitter->setSizes({kSidebarWidth, total - kSidebarWidth});
  }
}

}  // namespace

// The active window may itself be a dialog, which puts a new one above it. Without an active
// window the first visible and enabled form serves, and with none of those the dialog has no
// parent.
QWidget* QtBackend::DialogParent() const {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (const auto& [form, window] : windows_) {
    if (window->top && window->top->isVisible() && window->top->isEnabled()) return window->top;
  }
  return nullptr;
}

// Called right before exec, so the hook sees the finished dialog and may still change it.
void QtBackend::RunDialogHook(QDialog& dialog) {
  if (options_.onDialog) options_.onDialog(dialog);
}

forms::MsgBoxResult QtBackend::MessageBox(const forms::MessageBoxRequest& request) {
  QMessageBox box(DialogParent());
  // The windows' face, not the application's default, which may be a fixed-width one.
  box.setFont(UiFont());
  box.setWindowTitle(ToQt(request.title));
  // Qt otherwise guesses the format, and a message that looks like markup would lose its angle
  // brackets.
  box.setTextFormat(Qt::PlainText);
  box.setText(MessageText(request.text));
  switch (request.icon) {
    case forms::MsgBoxIcon::Critical:
      box.setIcon(QMessageBox::Critical);
      break;
    case forms::MsgBoxIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case forms::MsgBoxIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case forms::MsgBoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case forms::MsgBoxIcon::None:
      break;
  }
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setText(QStringLiteral("OK"));
  QPushButton* cancel = nullptr;
  if (request.buttons == forms::MsgBoxButtons::OkCancel) {
    cancel = box.addButton(QMessageBox::Cancel);
    cancel->setText(QString::fromUtf8(language::Translate("キャンセル")));
    box.setEscapeButton(cancel);
  } else {
    // With OK alone, Escape and the close box answer Ok as well.
    box.setEscapeButton(ok);
  }
  box.setDefaultButton(ok);
  box.setWindowModality(Qt::ApplicationModal);
  RunDialogHook(box);
  box.exec();
  // Escape and the close box count as the escape button, Cancel where there is one.
  if (cancel && box.clickedButton() != ok) return forms::MsgBoxResult::Cancel;
  return forms::MsgBoxResult::Ok;
}

forms::FrameSize QtBackend::NonClientSize(const forms::Form& form) const {
  forms::FrameSize size;
  const Window* window = Find(form);
  int menuHeight = 0;
  if (window && window->top) {
    const TopWindow& top = *window->top;
    if (top.isVisible()) {
      // The frame can be measured only while a window is on screen. The last measurement is kept
      // and answers for forms that are not shown yet, whichever form it came from.
      lastFrame_ = top.frameGeometry().size() - top.geometry().size();
    }
    // Qt counts the menu bar inside the window's geometry, so its height is missing from the frame
    // and is added here. At 96 DPI a frame of 30 pixels and a menu of 22 make 52 pixels, or 780
    // twips.
    if (!form.MenuBar().empty()) menuHeight = top.menuBar()->sizeHint().height();
  }
  size.width = ToTwips(lastFrame_.width());
  size.height = ToTwips(lastFrame_.height() + menuHeight);
  return size;
}

forms::Twips QtBackend::ScreenWidth() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int pixels = screen ? screen->geometry().width() : 1024;
  return ToTwips(pixels);
}

forms::Twips QtBackend::ScreenHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int pixels = screen ? screen->geometry().height() : 768;
  return ToTwips(pixels);
}

// 1440 twips to the inch: 15 at 96 DPI, 10 at 144.
int QtBackend::TwipsPerPixelX() const { return ToTwips(1); }

int QtBackend::TwipsPerPixelY() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  // Rounded to a whole number, so 100 DPI gives 14 and not 14.4.
  return static_cast<int>(std::lround(1440.0 / dpi));
}

bool QtBackend::PrevInstance() const {
  // A negative value means not asked yet. The first call tries for the lock and stores 0 or 1;
  // later calls must not try again, since this process may already hold it. The descriptor stays
  // open until the destructor releases it.
  if (prevInstance_ < 0) {
    const std::string file =
        options_.lockFile.empty() ? DefaultInstanceLockFile() : options_.lockFile;
    prevInstance_ = TakeInstanceLock(file, lockDescriptor_) ? 0 : 1;
  }
  return prevInstance_ == 1;
}

std::string QtBackend::CommandLine() const { return options_.commandLine; }

std::string QtBackend::AppPath() const {
  if (!options_.appPath.empty()) return options_.appPath;
  return FromQt(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

// The music folder as the desktop names it (XDG_MUSIC_DIR of user-dirs.dirs,
// which xdg-user-dir reads too), and the home folder.
std::string QtBackend::UserFolder(forms::UserFolderKind kind) const {
  // Every kind other than Music gets the home folder.
  const QString folder = kind == forms::UserFolderKind::Music
                             ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation)
                             : QDir::homePath();
  return FromQt(QDir::toNativeSeparators(folder));
}

std::string QtBackend::CurrentDirectory() const {
  return FromQt(QDir::toNativeSeparators(QDir::currentPath()));
}

std::optional<std::string> QtBackend::GetOpenFileName(const forms::OpenFileRecord& record) {
  constexpr std::uint32_t kFileMustExist = 0x1000;
  QFileDialog dialog(DialogParent(), ToQt(record.title), ToQt(record.initialDir));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile lets the user type the name of a file that does not exist.
  dialog.setFileMode((record.flags & kFileMustExist) ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters =
      ToQt(QtNameFilters(record.filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  // With an empty filter Qt's own default stays, and the clamp below can rely on at least one
  // entry.
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The record counts filters from 1. With three filters, 0 picks the first, 2 the second and 5
    // the last.
    const int index = std::clamp(record.filterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.resize(kFileDialogSize);
  FitColumns(dialog);
  RunDialogHook(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The length tested below is in UTF-16 units: a maxFile of 260 lets 259 through and refuses 260.
  const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().first());
  // The record's buffer holds maxFile characters with the closing NUL; a longer
  // name makes the dialog fail, as it does on Windows.
  if (chosen.size() + 1 > record.maxFile) return std::nullopt;
  return FromQt(chosen);
}

std::optional<std::string> QtBackend::BrowseForFolder(const forms::BrowseFolderRecord& record) {
  QFileDialog dialog(DialogParent(), ToQt(record.title), QDir::homePath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.resize(kFileDialogSize);
  FitColumns(dialog);
  RunDialogHook(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

int QtBackend::ShellExecute(const forms::ShellExecuteRequest& request) {
  // The openUrl option, when set, takes the place of the desktop's opener and its answer is used
  // the same way.
  const QUrl url(ToQt(DesktopUrl(request)));
  const bool opened = options_.openUrl ? options_.openUrl(url) : QDesktopServices::openUrl(url);
  // As the shell answers: above 32 when it took the request.
  constexpr int kOpened = 42, kNoAssociation = 31;
  return opened ? kOpened : kNoAssociation;
}

QString QtBackend::SettingsFile() const {
  return ToQt(options_.settingsFile.empty() ? DefaultSettingsFile() : options_.settingsFile);
}

std::optional<std::string> QtBackend::GetSetting(const std::string& section,
                                                 const std::string& key) const {
  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  const QVariant value = settings.value(ToQt(section + "/" + key));
  // An absent key gives nullopt, while a key stored with an empty value gives an empty string.
  if (!value.isValid()) return std::nullopt;
  return FromQt(value.toString());
}

void QtBackend::SaveSetting(const std::string& section, const std::string& key,
                            const std::string& value) {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.setValue(ToQt(section + "/" + key), ToQt(value));
  // Puts the value on disk before the call returns.
  settings.sync();
}

std::string DefaultSettingsFile() {
  // The generic location contains no application or organisation name, so the path does not depend
  // on what QCoreApplication was told.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return FromQt(QDir(folder).filePath(QStringLiteral("Tavrolin/Tavrolin.conf")));
}

}  // namespace tavrolin::qtforms

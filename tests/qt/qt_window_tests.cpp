// The program's windows through the Qt back-end, driven as a user would:
// native clicks, keys and drops, message boxes answered as they come up.
// Runs with QT_QPA_PLATFORM=offscreen; with TAVROLIN_SCREENSHOTS set (under
// Xvfb) it also writes one picture per window there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/scan_format.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "language/language.h"
#include "qtforms/qt_backend.h"
#include "runs/drives.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"
#include "ui/program.h"

namespace tavrolin {
namespace {

using testing::Bytes;
using testing::DataBuilder;
using testing::ReadBytes;
using testing::TempDir;
using testing::Wave;
using testing::WriteBytes;

// The expected texts in the tests are plain UTF-8 literals, so widget texts are turned into UTF-8
// bytes here before they are compared; gtest can then print them as well.
std::string Utf8(const QString& text) { return text.toStdString(); }

// These words are part of the transcript lines that the tests compare whole, as in "MsgBox
// Tavrolin stop ...", so a changed word here fails the tests that expect it. A box without an icon
// falls to the default and reads "none".
const char* IconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical:
      return "stop";
    case QMessageBox::Warning:
      return "exclamation";
    case QMessageBox::Question:
      return "question";
    case QMessageBox::Information:
      return "information";
    default:
      return "none";
  }
}

// One run of the whole program on the Qt back-end. Steps run one after the
// other from the event loop once the main window is up; each message box is
// written to the transcript and answered from the queue (OK when it is empty).
class Program {
 public:
  // Fills in the options and no more; the back-end is built from them in Run, so UseSettingsFile
  // has an effect only when it is called before Run. The lock file and the settings lie in this
  // object's own temporary folder, which keeps one run from seeing another's unless a test shares
  // a settings file on purpose.
  explicit Program(std::string commandLine = {}) {
    options_.commandLine = std::move(commandLine);
    options_.appPath = dir_.Path();
    // A copy where the build folder is closed to the user the test runs as.
    const char* resources = std::getenv("TAVROLIN_TEST_RESOURCES");
    options_.resourceFolder = resources != nullptr ? resources : TAVROLIN_RESOURCES;
    options_.lockFile = dir_ / "tavrolin.lock";
    options_.settingsFile = dir_ / "Tavrolin.conf";
    // A zero interval is the benchmark's "at every step" setting. The tests watch labels that
    // change in the course of a short scan, and a rate limit could pass over the very text they
    // wait for.
    options_.eventsInterval = std::chrono::milliseconds(0);
    options_.onDialog = [this](QDialog& dialog) { OnDialog(dialog); };
    // The hook looks at the public member at the moment of the call instead of copying it now, so
    // a test can set onEventsStep after construction. The check is needed because calling an empty
    // std::function throws.
    options_.onEventsStep = [this] {
      if (onEventsStep) onEventsStep();
    };
    // Stands in for the desktop: the URL is recorded in opened and nothing is launched. The true
    // tells the caller that the opening succeeded.
    options_.openUrl = [this](const QUrl& url) {
      opened.push_back(Utf8(url.toString()));
      return true;
    };
  }

  const TempDir& Dir() const { return dir_; }
  // Another run's settings, to see what it kept.
  void UseSettingsFile(const std::string& file) { options_.settingsFile = file; }
  const std::string& SettingsFile() const { return options_.settingsFile; }

  // The widget of a form's control, by the names the model gives them.
  template <typename T = QWidget>
  T* Widget(const char* form, const char* control) {
    // Null means that the form is not visible, that no child has this name, or that the child is
    // not a T. The onEventsStep callbacks build on the first case: they return early while the
    // progress window is not up.
    QWidget* window = Window(form);
    if (!window) return nullptr;
    return window->findChild<T*>(QString::fromUtf8(control));
  }
  // Looks through the top-level widgets by object name and passes over hidden ones. A null result
  // therefore also serves the tests as proof that a window has been closed.
  QWidget* Window(const char* form) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String(form) && top->isVisible()) return top;
    }
    return nullptr;
  }
  // The press and release are handled before this returns. A click that starts a scan or opens a
  // modal box comes back when that is over, which is why tests can check the outcome on the very
  // next line. A failed ASSERT leaves this helper only; the calling step goes on.
  void Click(const char* form, const char* control) {
    QWidget* widget = Widget(form, control);
    ASSERT_NE(widget, nullptr) << form << "." << control;
    QTest::mouseClick(widget, Qt::LeftButton);
  }
  // Replaces a box's text by typing, as a user does.
  void Type(const char* form, const char* box, const std::string& text) {
    // The click gives the box the focus, as the user would. Selecting everything and pressing
    // Backspace empties it, so an empty text leaves an empty box. The characters are then sent one
    // key at a time and pass through whatever key handling the box has.
    auto* edit = Widget<QLineEdit>(form, box);
    ASSERT_NE(edit, nullptr) << box;
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }

  // Builds the back-end from the options as they now stand, frames the steps with one that waits
  // for the main window and one that closes it, and stays in RunProgram until the program ends.
  // Without drives, the RunProgram overload that takes none is used; a drives object passed in
  // must outlive the call.
  void Run(std::vector<std::function<void()>> steps, const runs::Drives* drives = nullptr) {
    backend_ = std::make_unique<qtforms::QtBackend>(options_);
    forms::Application app(*backend_);
    // Focus follows the user only in the active window.
    steps.insert(steps.begin(), [this] {
      QWidget* main = Window("Form1");
      ASSERT_NE(main, nullptr);
      EXPECT_TRUE(QTest::qWaitForWindowActive(main));
    });
    // Closing the main window is what lets RunProgram return. A failed ASSERT inside a step
    // returns from that step's lambda alone, so this last step still gets its turn and a failing
    // test ends instead of hanging. The check covers a window that is already gone.
    steps.push_back([this] {
      if (QWidget* main = Window("Form1")) main->close();
    });
    // Must come before RunProgram, which does not return until the program is over. The first step
    // merely waits in the event queue until the program begins to handle events.
    QueueSteps(std::move(steps));
    if (drives) {
      ui::RunProgram(app, files::NativeFileSystem(), *drives);
    } else {
      ui::RunProgram(app, files::NativeFileSystem());
    }
  }

  std::vector<std::string> transcript;  // "MsgBox <title> <icon> <text>"
  std::vector<std::string> opened;      // what went to the desktop
  // Taken from the front, one for each message box, in the order the boxes come up. A test that
  // wants to answer the second box in its own way has to queue something for the first one too.
  std::vector<std::function<void(QMessageBox&)>> answers;
  // Gets the dialogs that are not message boxes, such as the file and folder choosers. While it is
  // empty, nothing here answers such a dialog, so a test that opens one has to set it.
  std::function<void(QDialog&)> onOtherDialog;
  std::function<void()> onEventsStep;

 private:
  // Each step is queued once the one before has run, so that what a step
  // opened (a modal window's own loop) is up before the next one looks.
  void QueueSteps(std::vector<std::function<void()>> steps) {
    // The steps are kept in a member because the queued calls find them by index long after this
    // function has returned.
    steps_ = std::move(steps);
    QueueStep(0);
  }
  // Step i + 1 is queued after steps_[i]() has returned, and running past the end simply stops the
  // chain. A step that sits in a modal loop thus holds back the ones after it; whatever has to act
  // inside that loop must be queued by the step itself beforehand, as the about box tests do.
  void QueueStep(std::size_t i) {
    if (i >= steps_.size()) return;
    // Queued on an object of ours, so nothing is left pending once we are gone.
    QMetaObject::invokeMethod(
        &context_,
        [this, i] {
          steps_[i]();
          QueueStep(i + 1);
        },
        Qt::QueuedConnection);
  }

  // Sorts the dialogs the back-end reports: a message box is written down and answered from here,
  // anything else is handed to onOtherDialog.
  void OnDialog(QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box) {
      if (onOtherDialog) onOtherDialog(dialog);
      return;
    }
    // Written down before the answer is given, so the transcript has the boxes in the order they
    // appeared whatever the answers do. The text is kept with its line breaks, and the expected
    // strings contain them as \n.
    transcript.push_back("MsgBox " + Utf8(box->windowTitle()) + " " + IconName(box->icon()) + " " +
                         Utf8(box->text()));
    // The default needs a box with an OK button, since button() returns null for a button the box
    // does not have. A box without one needs its own entry in answers.
    std::function<void(QMessageBox&)> answer = [](QMessageBox& b) {
      b.button(QMessageBox::Ok)->click();
    };
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    // The click is queued instead of made here, so that it arrives through the event loop once
    // this callback has returned. With the box as the context object, Qt drops the call if the box
    // is destroyed first. The answer is copied into the lambda because its place in the queue has
    // already been erased.
    QMetaObject::invokeMethod(
        box, [box, answer] { answer(*box); }, Qt::QueuedConnection);
  }

  // The order of these members matters, because they are destroyed from the last to the first:
  // context_ goes first and takes the still queued steps with it, then the steps and the back-end,
  // and the folder with the lock file and the settings goes last.
  TempDir dir_;
  qtforms::QtOptions options_;
  std::unique_ptr<qtforms::QtBackend> backend_;
  std::vector<std::function<void()>> steps_;
  QObject context_;
};

// Writes one picture of a window when the screenshot run asks for them.
void Shoot(QWidget* window, const char* name) {
  // Does nothing unless the variable names a folder, so the tests can call it freely. It grabs the
  // area of the screen that the window's frame covers, not the widget itself, so the title bar is
  // in the picture and so is anything lying over the window.
  const char* folder = std::getenv("TAVROLIN_SCREENSHOTS");
  if (!folder || !window) return;
  QDir().mkpath(QString::fromUtf8(folder));
  // Lets pending paint events run first; otherwise the picture could show the window as it was
  // before the last change.
  QApplication::processEvents();
  const QRect frame = window->frameGeometry();
  const QPixmap picture =
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  picture.save(QDir(QString::fromUtf8(folder)).filePath(QString::fromUtf8(name) + ".png"));
}

// A twip is 1/1440 inch, so at 96 dots per inch a pixel is 1440 / 96 = 15 twips. The expected
// client size of 4710 by 2670 twips becomes 314 by 178 pixels.
constexpr double kTwipsPerPixel = 15;  // 96 dpi, the offscreen screen's

TEST(QtWindows, StartUpOpensInSettingsModeWithTheDefaults) {
  // The command line holds a quoted name with a space and a switch. Both file boxes are expected
  // to show it exactly as given, quotes and switch included.
  Program program("\"my file.ini\" -x");
  program.Run(
      {[&] {
         QWidget* main = program.Window("Form1");
         ASSERT_NE(main, nullptr);
         EXPECT_EQ(Utf8(main->windowTitle()), "Tavrolin");
         auto* client = static_cast<QMainWindow*>(main)->centralWidget();
         EXPECT_EQ(client->size(), QSize(static_cast<int>(std::lround(4710 / kTwipsPerPixel)),
                                         static_cast<int>(std::lround(2670 / kTwipsPerPixel))));
         const QRect screen = main->screen()->geometry();
         // The centre of a QRect is rounded to whole pixels, and frame and screen may round
         // differently, hence the tolerance of two pixels.
         EXPECT_NEAR(main->frameGeometry().center().x(), screen.center().x(), 2);
         EXPECT_NEAR(main->frameGeometry().center().y(), screen.center().y(), 2);

         EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "Text1(0)")->text()),
                   "\"my file.ini\" -x");
         EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "Text1(1)")->text()),
                   "\"my file.ini\" -x");
         EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "TxtDrv")->text()), "Q:");
         EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "Text2")->text()), program.Dir().Path());
         auto* settingsMode = program.Widget<QAbstractButton>("Form1", "Option1(0)");
         EXPECT_TRUE(settingsMode->isChecked());
         EXPECT_FALSE(program.Widget<QAbstractButton>("Form1", "Option1(1)")->isChecked());
         EXPECT_EQ(QApplication::focusWidget(), settingsMode);
         // The two Frame2 panels share one place and follow the mode buttons: index 0 belongs to
         // settings mode and index 1 to search mode. The next step checks the same pair the other
         // way round.
         EXPECT_TRUE(program.Widget("Form1", "Frame2(0)")->isVisible());
         EXPECT_FALSE(program.Widget("Form1", "Frame2(1)")->isVisible());
         EXPECT_EQ(Utf8(program.Widget<QAbstractButton>("Form1", "Command1")->toolTip()),
                   "取り出しを開始します。");

         std::vector<std::string> menus;
         for (QAction* action : static_cast<QMainWindow*>(main)->menuBar()->actions()) {
           menus.push_back(Utf8(action->text()));
         }
         EXPECT_EQ(menus,
                   (std::vector<std::string>{"ファイル(&F)", "オプション(&O)", "ヘルプ(&H)"}));
         Shoot(main, "form1-settings-mode");
       },
       [&] {
         program.Click("Form1", "Option1(1)");
         EXPECT_TRUE(program.Widget<QAbstractButton>("Form1", "Option1(1)")->isChecked());
         EXPECT_FALSE(program.Widget<QAbstractButton>("Form1", "Option1(0)")->isChecked());
         EXPECT_FALSE(program.Widget("Form1", "Frame2(0)")->isVisible());
         EXPECT_TRUE(program.Widget("Form1", "Frame2(1)")->isVisible());
         Shoot(program.Window("Form1"), "form1-search-mode");
       }});
  EXPECT_TRUE(program.transcript.empty());
}

// Each row leaves the file name box of one mode empty and clicks the start button. The default
// answer presses OK, and by the time the click returns the window must be enabled again with the
// focus in the box that the message is about.
TEST(QtWindows, FailedCheckShowsItsMessageAndFocusesTheBox) {
  struct Row {
    const char* label;
    std::vector<const char*> setUp;  // option to click first ("" none)
    const char* message;
    const char* focus;
  };
  const Row rows[] = {
      {"settings file name empty", {}, "設定ファイル名を入力してください。", "Text1(0)"},
      {"target file name empty",
       {"Option1(1)"},
       "ターゲットファイル名を入力してください。",
       "Text1(1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Program program;
    program.Run({[&] {
      for (const char* option : row.setUp) program.Click("Form1", option);
      program.Click("Form1", "Command1");
      // This asks the window for its focus widget, not the application. A window remembers its
      // focus widget even while it is not the active one, so the check does not depend on how soon
      // activation comes back after the box closes.
      EXPECT_EQ(program.Window("Form1")->focusWidget(), program.Widget("Form1", row.focus));
      EXPECT_TRUE(program.Window("Form1")->isEnabled());
    }});
    EXPECT_EQ(program.transcript,
              (std::vector<std::string>{std::string("MsgBox Tavrolin stop ") + row.message}));
  }
}

// The settings file exists and names one file, so the empty drive box is what the message is
// about. The box starts with "Q:", hence the two Backspaces; end(false) puts the cursor behind the
// colon with nothing selected.
TEST(QtWindows, DriveBoxEmptiedByTheUserFailsItsCheck) {
  TempDir files;
  WriteBytes(files / "a.ini", testing::Text("[Tavrolin]\r\nFiles=1\r\n"));
  Program program(files / "a.ini");
  program.Run({[&] {
    auto* drive = program.Widget<QLineEdit>("Form1", "TxtDrv");
    QTest::mouseClick(drive, Qt::LeftButton);
    drive->end(false);
    QTest::keyClick(drive, Qt::Key_Backspace);
    QTest::keyClick(drive, Qt::Key_Backspace);
    program.Click("Form1", "Command1");
    EXPECT_EQ(program.Window("Form1")->focusWidget(), drive);
  }});
  EXPECT_EQ(program.transcript,
            (std::vector<std::string>{"MsgBox Tavrolin stop 対象ドライブを入力してください。"}));
}

// The stop, pressed while the first of two waves is being copied, ends the
// run after that wave; a close request on the progress window does the same.
TEST(QtWindows, SearchRunStoppedMidCopyKeepsTheWaveBeingCopied) {
  // Both ways of stopping go through the same checks. The first wave is made long, so that events
  // steps fall inside its copy; the short second wave lies behind it and must not be extracted.
  enum class Stop { Button, CloseRequest };
  for (const Stop stop : {Stop::Button, Stop::CloseRequest}) {
    SCOPED_TRACE(stop == Stop::Button ? "stop button" : "close request");
    TempDir files;
    const Bytes first = Wave(300000, 3);
    WriteBytes(files / "data.bin",
               DataBuilder().Fill(40).Add(first).Fill(16).Add(Wave(1000, 4)).Fill(64).Build());
    testing::MakeFolder(files / "out");

    Program program;
    std::vector<std::string> seen;
    bool stopped = false;
    // Runs inside the scan. It notes each new status text until one begins with "1... ", the sign
    // that the first wave is being copied, and then stops the run from there as a user would. The
    // main window has to be disabled at that moment.
    program.onEventsStep = [&] {
      auto* status = program.Widget<QLabel>("Form2", "Label1");
      // There is no label until the progress window is visible. After the stop nothing more is
      // recorded, so seen ends with the text at which the run was stopped.
      if (!status || stopped) return;
      const std::string text = Utf8(status->text());
      if (seen.empty() || seen.back() != text) seen.push_back(text);
      if (text.rfind("1... ", 0) == 0) {
        // Set before the click or the close: should an events step run while these are being
        // handled, it returns at once instead of stopping a second time.
        stopped = true;
        EXPECT_FALSE(program.Window("Form1")->isEnabled());
        Shoot(program.Window("Form2"), "form2-search-run");
        if (stop == Stop::Button) {
          program.Click("Form2", "Command1");
        } else {
          program.Window("Form2")->close();
        }
      }
    };
    program.Run({[&] {
      program.Click("Form1", "Option1(1)");
      program.Type("Form1", "Text1(1)", files / "data.bin");
      // The blanks around the folder are deliberate. After the run the box is expected to hold the
      // path without them, and the wave has to be in that folder.
      program.Type("Form1", "Text2", "  " + (files / "out") + "  ");
      program.Click("Form1", "Command1");
      // The click on the start button lasts as long as the scan, so here the run is over: the
      // progress window must be gone and the main window usable again.
      EXPECT_EQ(program.Window("Form2"), nullptr);
      EXPECT_TRUE(program.Window("Form1")->isEnabled());
      EXPECT_TRUE(program.Widget("Form1", "Command1")->isEnabled());
      // Disabling the focused start button made Qt move the focus on by itself;
      // that is no user's Tab, so the mode stays.
      EXPECT_TRUE(program.Widget<QAbstractButton>("Form1", "Option1(1)")->isChecked());
      EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "Text2")->text()), files / "out");
    }});
    EXPECT_TRUE(stopped);
    EXPECT_EQ(program.transcript, (std::vector<std::string>{
                                      "MsgBox Tavrolin exclamation "
                                      "音声ファイルを取り出します。\n開始してもよろしいですか？"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "検索中...");
    EXPECT_EQ(ReadBytes(files / "out/Wav00001.WAV"), first);
    // The list holds the first wave alone, and the check above compares it byte for byte: the copy
    // in progress was finished, and the second wave was not begun.
    EXPECT_EQ(testing::ListFolder(files / "out"), (std::vector<std::string>{"Wav00001.WAV"}));
  }
}

TEST(QtWindows, CancelAtTheQuestionStartsNothing) {
  TempDir files;
  WriteBytes(files / "data.bin", DataBuilder().Add(Wave(100)).Build());
  Program program;
  // The answer replaces the default OK. The start question must be the only box shown, and the
  // folder, which is both input and output here, must still contain nothing but the data file.
  program.answers.push_back([](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); });
  program.Run({[&] {
    program.Click("Form1", "Option1(1)");
    program.Type("Form1", "Text1(1)", files / "data.bin");
    program.Type("Form1", "Text2", files.Path());
    program.Click("Form1", "Command1");
    EXPECT_TRUE(program.Window("Form1")->isEnabled());
  }});
  EXPECT_EQ(program.transcript.size(), 1u);
  EXPECT_EQ(testing::ListFolder(files.Path()), (std::vector<std::string>{"data.bin"}));
}

TEST(QtWindows, SettingsRunExtractsEveryListedFileInOneSeries) {
  TempDir files;
  testing::MakeFolder(files / "disc");
  testing::MakeFolder(files / "disc/DATA");
  testing::MakeFolder(files / "out");
  // The waves differ in their length and contents, so a mixed-up order would show. A.BIN holds one
  // and B.BIN two, and the numbers run on from one file to the next: Snd00001 from the first,
  // Snd00002 and Snd00003 from the second.
  const Bytes a = Wave(5000, 1), b = Wave(7000, 2), c = Wave(900, 5);
  WriteBytes(files / "disc/DATA/A.BIN", DataBuilder().Fill(10).Add(a).Fill(30).Build());
  WriteBytes(files / "disc/DATA/B.BIN", DataBuilder().Add(b).Fill(5).Add(c).Fill(30).Build());
  WriteBytes(files / "game.ini", testing::Text("[Tavrolin]\r\nFiles=2\r\nName=Game\r\nBase=Snd\r\n"
                                               "File1=\\DATA\\A.BIN\r\nFile2=\\DATA\\B.BIN\r\n"));
  // The drive is a folder, so \DATA\A.BIN from the settings file is looked up under files /
  // "disc". The namespace is written out in full because the local variable files hides the
  // namespace of the same name.
  const runs::FolderDrive drive(::tavrolin::files::NativeFileSystem(), files / "disc");

  Program program(files / "game.ini");
  std::vector<std::string> passes;
  std::string title;
  std::string secondFirstShown;
  program.onEventsStep = [&] {
    auto* counter = program.Widget<QLabel>("Form3", "Label3");
    if (!counter) return;
    title = Utf8(program.Widget<QLabel>("Form3", "lblTitle")->text());
    const std::string text = Utf8(counter->text());
    // The counter text is noted when it changes, not at each step, so a run over two files gives
    // just "1 / 2" and "2 / 2". The second entry marks the first events step of the second file.
    if (passes.empty() || passes.back() != text) {
      passes.push_back(text);
      // What the window shows as the second file's scan begins.
      if (passes.size() == 2) {
        secondFirstShown = Utf8(program.Widget<QLabel>("Form3", "Label2")->text());
        Shoot(program.Window("Form3"), "form3-settings-run");
      }
    }
  };
  program.Run({[&] {
                program.Type("Form1", "Text2", files / "out");
                program.Click("Form1", "Command1");
                EXPECT_TRUE(program.Window("Form1")->isEnabled());
                EXPECT_EQ(program.Window("Form3"), nullptr);
              }},
              &drive);
  EXPECT_EQ(program.transcript.size(), 1u);
  EXPECT_EQ(title, "Game");
  EXPECT_EQ(passes, (std::vector<std::string>{"1 / 2", "2 / 2"}));
  // Not the first file's last percentage.
  EXPECT_EQ(
      secondFirstShown,
      engine::FirstPercentage(
          static_cast<std::int64_t>(std::filesystem::file_size(files / "disc/DATA/B.BIN")), false));
  EXPECT_EQ(ReadBytes(files / "out/Snd00001.WAV"), a);
  EXPECT_EQ(ReadBytes(files / "out/Snd00002.WAV"), b);
  EXPECT_EQ(ReadBytes(files / "out/Snd00003.WAV"), c);
}

// Plays a drag onto the middle of a widget: first the enter event, by which a widget says whether
// it takes the data, then the drop. Both events are handled before the function returns, and the
// data stays the caller's.
void Drop(QWidget* target, QMimeData* data) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// Of three dropped files the first one's path is taken, with the cursor behind it and the focus in
// the box. Plain text is no file list and must change nothing, a folder is as good as a file, and
// the drive box keeps its "Q:" when files are dropped on it.
TEST(QtWindows, DroppedFileListFillsTheBoxWithItsFirstItem) {
  TempDir files;
  Program program;
  program.Run({[&] {
    program.Click("Form1", "Option1(1)");
    auto* target = program.Widget<QLineEdit>("Form1", "Text1(1)");
    auto* output = program.Widget<QLineEdit>("Form1", "Text2");
    auto* drive = program.Widget<QLineEdit>("Form1", "TxtDrv");

    QMimeData fileList;
    fileList.setUrls({QUrl::fromLocalFile(QString::fromStdString(files / "first file.bin")),
                      QUrl::fromLocalFile(QString::fromStdString(files / "second.bin")),
                      QUrl::fromLocalFile(QString::fromStdString(files / "third.bin"))});
    Drop(target, &fileList);
    EXPECT_EQ(Utf8(target->text()), files / "first file.bin");
    EXPECT_EQ(target->cursorPosition(), target->text().size());
    EXPECT_EQ(QApplication::focusWidget(), target);

    QMimeData plainText;
    plainText.setText(QStringLiteral("/not/a/file/list"));
    const QString before = output->text();
    Drop(output, &plainText);
    EXPECT_EQ(output->text(), before);

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(files.Path()))});
    Drop(output, &folder);
    EXPECT_EQ(Utf8(output->text()), files.Path());

    program.Click("Form1", "Option1(0)");
    Drop(drive, &fileList);
    EXPECT_EQ(Utf8(drive->text()), "Q:");
  }});
}

TEST(QtWindows, DriveBoxKeyFilterLetsLettersAndColonThrough) {
  Program program;
  program.Run({[&] {
    auto* drive = program.Widget<QLineEdit>("Form1", "TxtDrv");
    QTest::mouseClick(drive, Qt::LeftButton);
    drive->selectAll();
    QTest::keyClick(drive, Qt::Key_Backspace);
    // Of "1d/" the digit and the slash are refused and "d" stays. Of ":xy" the colon makes it
    // "d:", and the box is then full, so x and y are lost.
    QTest::keyClicks(drive, QStringLiteral("1d/"));
    EXPECT_EQ(Utf8(drive->text()), "d");
    QTest::keyClicks(drive, QStringLiteral(":xy"));
    EXPECT_EQ(Utf8(drive->text()), "d:");  // at most 2 characters
    QTest::keyClick(drive, Qt::Key_Backspace);
    EXPECT_EQ(Utf8(drive->text()), "d");
    // Text an input method commits passes the same filter, character by character.
    QInputMethodEvent composed;
    // The box holds "d" at this point. The full-width letter and the digit are dropped and the
    // colon passes, which gives "d:". The commit is filtered, not refused as a whole.
    composed.setCommitString(QStringLiteral("ｚ1:"));
    QApplication::sendEvent(drive, &composed);
    EXPECT_EQ(Utf8(drive->text()), "d:");
  }});
}

TEST(QtWindows, AboutBoxPaintsTheGradientAndMailsFromTheAddress) {
  Program program;
  program.Run({[&] {
    // Queued before the menu item is triggered, because trigger() does not return while the modal
    // about box is open. The checks therefore run inside the box's own event loop.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          QWidget* about = program.Window("frmAbout");
          ASSERT_NE(about, nullptr);
          // Holds when the main window is disabled or when the about box is the active modal
          // widget; either one keeps the user out of the main window.
          EXPECT_FALSE(program.Window("Form1")->isEnabled() &&
                       QApplication::activeModalWidget() != about);
          QWidget* client = static_cast<QMainWindow*>(about)->centralWidget();
          // The gradient is read down column 2, close to the left edge. It must be black in the
          // top row and full blue in the bottom one, and the blue may not fall from one row to the
          // next, though it may stay the same over several rows.
          const QImage picture = client->grab().toImage();
          const int bottom = picture.height() - 1;
          EXPECT_EQ(picture.pixelColor(2, 0), QColor(0, 0, 0));
          EXPECT_EQ(picture.pixelColor(2, bottom), QColor(0, 0, 255));
          for (int y = 1; y <= bottom; ++y) {
            ASSERT_GE(picture.pixelColor(2, y).blue(), picture.pixelColor(2, y - 1).blue()) << y;
          }
          auto* address = program.Widget<QLabel>("frmAbout", "lblID");
          EXPECT_EQ(address->cursor().shape(), Qt::BitmapCursor);
          EXPECT_EQ(address->cursor().hotSpot(), QPoint(13, 9));
          Shoot(about, "frmAbout");
          // Nothing else in this test closes the box. The click has to open the mail address and
          // close the window too, or trigger() below would not return.
          QTest::mouseClick(address, Qt::LeftButton);
        },
        Qt::QueuedConnection);
    QAction* version = program.Window("Form1")->findChild<QAction*>(QStringLiteral("mnuVer"));
    ASSERT_NE(version, nullptr);
    version->trigger();
    EXPECT_EQ(program.Window("frmAbout"), nullptr);
  }});
  EXPECT_EQ(program.opened, (std::vector<std::string>{"mailto:support@tavrolin.example"}));
}

// Installed, the program's folder (/usr/share/tavrolin) is closed to its
// users: the first run failed there. Root may write anywhere, so this runs
// as a user who may not (qt_unprivileged).
TEST(QtUnprivileged, TheDefaultOutputFolderIsOneTheUserMayWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere; qt_unprivileged runs this";
  TempDir home;
  testing::MakeFolder(home / ".config");
  // The music folder is named relative to the home folder by the desktop's own file. HOME and
  // XDG_CONFIG_HOME are pointed at the temporary folder before the first Program is built, so the
  // real user's folders play no part.
  WriteBytes(home / ".config/user-dirs.dirs", testing::Text("XDG_MUSIC_DIR=\"$HOME/Songs\"\n"));
  const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  struct Row {
    const char* label;
    bool programWritable;
    bool musicExists;
    std::string expected;  // "": the program's folder
  };
  // The rows are in order of preference: the program's folder wins while it can be written, even
  // with a music folder present; then comes the music folder, then home. They also build on one
  // another, since the second creates Songs and the third removes it again.
  const Row rows[] = {
      {"the program's folder", true, true, ""},
      {"the music folder", false, true, home / "Songs"},
      {"no music folder: home", false, false, home.Path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.musicExists) testing::MakeFolder(home / "Songs");
    if (!row.musicExists) std::filesystem::remove(home / "Songs");
    Program program;
    // The folder exists once the Program is constructed, so its write permission is taken away
    // between construction and Run. It is given back after the run, before the Program and its
    // folder go out of scope.
    if (!row.programWritable) chmod(program.Dir().Path().c_str(), 0555);
    std::string shown;
    program.Run({[&] { shown = Utf8(program.Widget<QLineEdit>("Form1", "Text2")->text()); }});
    chmod(program.Dir().Path().c_str(), 0755);
    EXPECT_EQ(shown, row.expected.empty() ? program.Dir().Path() : row.expected);
  }
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(QtWindows, HelpMenuOpensThePageBesideTheProgramOrSaysItIsMissing) {
  enum class Page { Present, Missing };
  for (const Page page : {Page::Present, Page::Missing}) {
    SCOPED_TRACE(page == Page::Present ? "present" : "missing");
    Program program;
    // The page is looked for in the program's folder, so the file is written there before the run.
    // When it is present a file URL goes to the desktop and no box comes up; when it is missing it
    // is the other way round.
    if (page == Page::Present)
      WriteBytes(program.Dir() / "Tavrolin.html", testing::Text("<html></html>"));
    program.Run({[&] {
      program.Window("Form1")->findChild<QAction*>(QStringLiteral("mnuHelp"))->trigger();
    }});
    if (page == Page::Present) {
      EXPECT_EQ(program.opened,
                (std::vector<std::string>{"file://" + (program.Dir() / "Tavrolin.html")}));
      EXPECT_TRUE(program.transcript.empty());
    } else {
      EXPECT_TRUE(program.opened.empty());
      EXPECT_EQ(program.transcript,
                (std::vector<std::string>{"MsgBox Tavrolin stop ヘルプファイルが見つかりません"}));
    }
  }
}

TEST(QtWindows, PickersShowTheRecordsAndFillTheirBoxes) {
  TempDir files;
  WriteBytes(files / "target.bin", testing::Text("data"));
  testing::MakeFolder(files / "out");
  // The current folder belongs to the whole process. The test changes it to see that the picker
  // starts there, and puts it back at the end for the tests that follow.
  const QString startFolder = QDir::currentPath();
  Program program;
  std::vector<std::string> seen;  // title | filters | folder
  std::string choice;             // "" cancels
  program.onOtherDialog = [&](QDialog& dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(chooser, nullptr);
    seen.push_back(Utf8(chooser->windowTitle() + " | " + chooser->nameFilters().join(";;") + " | " +
                        chooser->directory().absolutePath()));
    // The choice is copied when the dialog opens and carried out from the dialog's own event loop.
    // An empty choice cancels, which must leave the box as it was.
    QMetaObject::invokeMethod(
        chooser,
        [chooser, choice] {
          if (choice.empty()) return chooser->reject();
          chooser->selectFile(QString::fromStdString(choice));
          // The call goes through QDialog because accept() is protected in QFileDialog; being
          // virtual, it still runs the file dialog's own version.
          static_cast<QDialog*>(chooser)->accept();
        },
        Qt::QueuedConnection);
  };
  program.Run({[&] {
    QDir::setCurrent(QString::fromStdString(files.Path()));
    program.Click("Form1", "Option1(1)");
    auto* target = program.Widget<QLineEdit>("Form1", "Text1(1)");
    choice = "";
    program.Click("Form1", "cmdRef(1)");
    EXPECT_EQ(Utf8(target->text()), "");
    choice = files / "target.bin";
    program.Click("Form1", "cmdRef(1)");
    EXPECT_EQ(Utf8(target->text()), files / "target.bin");
    choice = files / "out";
    program.Click("Form1", "cmdRef2");
    EXPECT_EQ(Utf8(program.Widget<QLineEdit>("Form1", "Text2")->text()), files / "out");
  }});
  ASSERT_EQ(seen.size(), 3u);
  // The title, the filter and the starting folder are compared as one string. The second opening
  // must look like the first, so cancelling leaves nothing behind. For the folder chooser the
  // title alone is compared.
  EXPECT_EQ(seen[0], "ターゲットファイルの選択 | 全てのファイル(*.*) (*) | " + files.Path());
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2].substr(0, seen[2].find(" |")), "出力先のフォルダを選択してください");
  QDir::setCurrent(startFolder);
}

// Tab and Shift+Tab stop at the selected mode button only, so that they
// never switch the panel under a keyboard user.
TEST(QtWindows, TabPassesOverTheUnselectedModeButton) {
  Program program;
  program.Run({[&] {
    auto* settingsMode = program.Widget<QAbstractButton>("Form1", "Option1(0)");
    auto* searchMode = program.Widget<QAbstractButton>("Form1", "Option1(1)");
    QWidget* drive = program.Widget("Form1", "TxtDrv");
    QWidget* output = program.Widget("Form1", "Text2");
    // In settings mode Tab goes from the drive box to the output box and back without stopping at
    // the unselected button. In search mode Shift+Tab from the target box stops at the selected
    // button, and the next one passes over the other button to the start button.
    QTest::mouseClick(drive, Qt::LeftButton);
    QTest::keyClick(drive, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), output);
    QTest::keyClick(output, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), drive);
    EXPECT_TRUE(settingsMode->isChecked());
    EXPECT_TRUE(program.Widget("Form1", "Frame2(0)")->isVisible());

    program.Click("Form1", "Option1(1)");
    QWidget* target = program.Widget("Form1", "Text1(1)");
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), searchMode);
    QTest::keyClick(searchMode, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), program.Widget("Form1", "Command1"));
    EXPECT_TRUE(searchMode->isChecked());
    EXPECT_FALSE(settingsMode->isChecked());
  }});
}

// Pixels of the left margin inside a mode button's edge, before its caption,
// that differ from the face: a focus mark, where there is one.
int MarksInTheLeftMargin(QAbstractButton& button) {
  const QImage face = button.grab().toImage();
  // The pixel at (3, 3) stands for the plain face, and columns 3 to 7 are compared with it, from
  // row 3 down to the fourth from the bottom. For a button 25 pixels high that is 19 rows of 5
  // pixels, 95 in all.
  const QColor plain = face.pixelColor(3, 3);
  int marks = 0;
  for (int y = 3; y < face.height() - 3; ++y) {
    for (int x = 3; x < 8; ++x) marks += face.pixelColor(x, y) != plain ? 1 : 0;
  }
  return marks;
}

// On the selected mode button the arrows move to the other one and select
// it, as on Windows (they used to leave the pair for the next box, so search
// mode could not be reached by keys); the focused one shows a focus frame.
TEST(QtWindows, ArrowsMoveBetweenTheModeButtonsAndTheFocusedOneShowsAFrame) {
  Program program;
  program.Run({[&] {
    auto* settingsMode = program.Widget<QAbstractButton>("Form1", "Option1(0)");
    auto* searchMode = program.Widget<QAbstractButton>("Form1", "Option1(1)");
    ASSERT_EQ(QApplication::focusWidget(), settingsMode);
    // Called on the spot: it clicks into a text box to take the focus away, counts the marks, and
    // goes back with Shift+Tab. The zero shows that a mark counted later comes from the focus and
    // not from the pressed look.
    const int unfocusedMarks = [&] {
      // The same selected button without the focus, for comparison.
      QTest::mouseClick(program.Widget("Form1", "Text1(0)"), Qt::LeftButton);
      const int marks = MarksInTheLeftMargin(*settingsMode);
      QTest::keyClick(program.Widget("Form1", "Text1(0)"), Qt::Key_Backtab, Qt::ShiftModifier);
      return marks;
    }();
    EXPECT_EQ(unfocusedMarks, 0);
    ASSERT_EQ(QApplication::focusWidget(), settingsMode);
    EXPECT_GT(MarksInTheLeftMargin(*settingsMode), 4) << "no focus frame on the selected button";

    struct Row {
      const char* label;
      Qt::Key key;
      // The rows are one walk and their order counts, for each key is pressed wherever the row
      // before left the focus. It starts on the settings button: Right to search, Right round to
      // settings, Left round to search, Left back to settings, then Down and Up.
      QAbstractButton* to;
    } rows[] = {
        {"Right from the left one", Qt::Key_Right, searchMode},
        {"Right from the right one wraps round", Qt::Key_Right, settingsMode},
        {"Left from the left one wraps round", Qt::Key_Left, searchMode},
        {"Left from the right one", Qt::Key_Left, settingsMode},
        {"Down", Qt::Key_Down, searchMode},
        {"Up", Qt::Key_Up, settingsMode},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      QTest::keyClick(QApplication::focusWidget(), row.key);
      EXPECT_EQ(QApplication::focusWidget(), row.to);
      EXPECT_TRUE(row.to->isChecked());
      EXPECT_FALSE((row.to == searchMode ? settingsMode : searchMode)->isChecked());
      // The selected mode's panel shows: the arrow selects, as a click does.
      EXPECT_EQ(program.Widget("Form1", "Frame2(1)")->isVisible(), row.to == searchMode);
      EXPECT_EQ(program.Widget("Form1", "Frame2(0)")->isVisible(), row.to == settingsMode);
    }
    QTest::keyClick(settingsMode, Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), searchMode);
    EXPECT_GT(MarksInTheLeftMargin(*searchMode), 4);
    Shoot(program.Window("Form1"), "form1-mode-button-focused");
  }});
  EXPECT_TRUE(program.transcript.empty());
}

// Qt's own dialogs in Japanese, with their detail columns as wide as what
// they show, also after a move to a folder whose figures are wider.
TEST(QtWindows, FileDialogsSpeakJapaneseAndTheirColumnsFit) {
  TempDir files;
  testing::MakeFolder(files / "small");
  testing::MakeFolder(files / "big");
  WriteBytes(files / "small/a.bin", Bytes(10, 7));
  // Sparse: a size that takes wide figures ("100.00 MiB").
  WriteBytes(files / "big/a rather long file name of some data.bin", Bytes(1, 7));
  // 104,857,600 bytes are 100 x 1024 x 1024, the 100 MiB that give the size column its widest
  // figure. Growing the file by resizing avoids writing that much data.
  std::filesystem::resize_file(files / "big/a rather long file name of some data.bin", 104'857'600);
  Program program;
  std::vector<std::string> texts;
  std::vector<std::string> cut;
  program.onOtherDialog = [&](QDialog& dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(chooser, nullptr);
    // Detail mode brings up the tree view with its columns, which the check below looks for and
    // measures.
    chooser->setViewMode(QFileDialog::Detail);
    QMetaObject::invokeMethod(
        chooser,
        [&, chooser] {
          for (QAbstractButton* button : chooser->findChildren<QAbstractButton*>()) {
            if (!button->text().isEmpty()) texts.push_back(Utf8(button->text()));
          }
          for (QLabel* label : chooser->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts.push_back(Utf8(label->text()));
          }
          auto* view = chooser->findChild<QTreeView*>();
          ASSERT_NE(view, nullptr);
          // The listing fills in behind the dialog's back.
          auto listed = [&] {
            const bool any = QTest::qWaitFor(
                [&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 3000);
            QTest::qWait(100);
            return any;
          };
          EXPECT_TRUE(listed());
          chooser->setDirectory(QString::fromStdString(files / "big"));
          EXPECT_TRUE(listed());
          QHeaderView* header = view->header();
          QStyleOptionViewItem option;
          option.initFrom(view);
          // Column 0, the name, is left out. For the others the delegate tells how wide each cell
          // wants to be, and the text of a cell wider than its column goes into cut, so a failure
          // names what was cut off.
          for (int column = 1; column < header->count(); ++column) {
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
              const QModelIndex cell = view->model()->index(row, column, view->rootIndex());
              const int wanted = view->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
              if (!header->isSectionHidden(column) && header->sectionSize(column) < wanted)
                cut.push_back(Utf8(cell.data().toString()));
            }
          }
          // The places beside the listing show their names whole too.
          auto* places = chooser->findChild<QListView*>(QStringLiteral("sidebar"));
          ASSERT_NE(places, nullptr);
          for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex place = places->model()->index(row, 0);
            // The width a place needs is its text plus its icon plus 8 pixels of spacing, set
            // against the visible width of the list.
            const int wanted = places->fontMetrics().horizontalAdvance(place.data().toString()) +
                               places->iconSize().width() + 8;
            if (wanted > places->viewport()->width()) cut.push_back(Utf8(place.data().toString()));
          }
          Shoot(chooser, "open-file-dialog");
          chooser->reject();
        },
        Qt::QueuedConnection);
  };
  program.Run({[&] {
    program.Click("Form1", "Option1(1)");
    program.Type("Form1", "Text1(1)", files / "small");
    program.Click("Form1", "cmdRef(1)");
  }});
  ASSERT_FALSE(texts.empty());
  // The English captions are listed with and without their mnemonic mark, since the texts are
  // compared whole. That the Japanese word for cancel is there shows that the texts really were
  // collected from a translated dialog.
  for (const char* english :
       {"&Open", "Open", "&Cancel", "Cancel", "Look in:", "File &name:", "Files of type:"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), english), 0) << english;
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "キャンセル"), texts.end());
  EXPECT_EQ(cut, std::vector<std::string>{});
}

// Message boxes in the windows' face, and the selected mode button pushed in
// and highlighted.
TEST(QtWindows, MessageBoxesTakeTheWindowFontAndTheSelectedModeLooksPressed) {
  Program program;
  QString boxFamily, labelFamily;
  // The fonts are read while the box is open and compared after the run. The label is found by the
  // name Qt gives a message box's text; if there were none, labelFamily would stay empty and the
  // comparison would fail.
  program.answers.push_back([&](QMessageBox& box) {
    boxFamily = box.font().family();
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      labelFamily = label->font().family();
    }
    box.button(QMessageBox::Ok)->click();
  });
  QString windowFamily;
  program.Run({[&] {
    auto* main = static_cast<QMainWindow*>(program.Window("Form1"));
    windowFamily = main->centralWidget()->font().family();
    for (const char* name : {"Option1(0)", "Option1(1)"}) {
      SCOPED_TRACE(name);
      auto* button = program.Widget<QAbstractButton>("Form1", name);
      const QImage face = button->grab().toImage();
      // The pixel lies near the left edge at half the height, beside the caption. The comparison
      // works in both directions: the selected button must show the highlight colour there, and
      // the other one must not.
      const QColor edge = face.pixelColor(4, face.height() / 2);
      const QColor highlight = button->palette().color(QPalette::Highlight);
      EXPECT_EQ(edge == highlight, button->isChecked()) << Utf8(edge.name());
    }
    program.Click("Form1", "Command1");
  }});
  ASSERT_EQ(program.transcript.size(), 1u);
  EXPECT_EQ(boxFamily, windowFamily);
  EXPECT_EQ(labelFamily, windowFamily);
}

// The help menu's two separators show as lines across the menu.
TEST(QtWindows, HelpMenuDrawsItsSeparators) {
  Program program;
  program.Run({[&] {
    auto* help = program.Window("Form1")->findChild<QMenu*>(QStringLiteral("mnuHelpTop"));
    ASSERT_NE(help, nullptr);
    // popup() returns at once, unlike exec(), so the step can go on to look at the open menu. It
    // has to be exposed before it is grabbed.
    help->popup(program.Window("Form1")->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    const QImage picture = help->grab().toImage();
    const QColor background = picture.pixelColor(picture.width() / 2, 1);
    int separators = 0;
    for (QAction* action : help->actions()) {
      if (!action->isSeparator()) continue;
      ++separators;
      // The grab is searched down the middle of the separator's own rectangle, and the pixel
      // furthest in lightness from the menu's background counts. Lightness runs from 0 to 255.
      const QRect place = help->actionGeometry(action);
      // A line that stands out from the menu, not a faint shade of its grey:
      // at least a third of the way from white to black.
      int contrast = 0;
      for (int y = place.top(); y <= place.bottom(); ++y) {
        const QColor pixel = picture.pixelColor(place.center().x(), y);
        contrast = std::max(contrast, std::abs(pixel.lightness() - background.lightness()));
      }
      EXPECT_GE(contrast, 80) << "separator " << separators;
    }
    EXPECT_EQ(separators, 2);
    Shoot(help, "form1-help-menu");
    help->hide();
  }});
}

// A drive letter that has no folder: the not-found message says so and how
// to give it one, a folder chooser is offered, and the choice is kept.
TEST(QtWindows, DriveLetterWithoutAFolderOffersAChooserAndKeepsTheChoice) {
  ::unsetenv("TAVROLIN_DRIVE_R");
  TempDir files;
  testing::MakeFolder(files / "disc");
  testing::MakeFolder(files / "disc/DATA");
  testing::MakeFolder(files / "out");
  const Bytes music = Wave(3000, 1);
  WriteBytes(files / "disc/DATA/MUSIC.BIN", DataBuilder().Fill(10).Add(music).Fill(30).Build());
  WriteBytes(files / "game.ini",
             testing::Text("[Tavrolin]\r\nFiles=1\r\nFile1=\\DATA\\MUSIC.BIN\r\n"));
  // Kept outside the Program objects, each of which has a temporary folder of its own, so that the
  // three passes share one settings file.
  const std::string settingsFile = files / "Tavrolin.conf";

  struct Pass {
    const char* label;
    std::string choice;  // "" cancels the chooser
    std::vector<std::string> chooserTitles;
    std::vector<std::string> transcript;
  };
  const std::string question =
      "MsgBox Tavrolin exclamation 音声ファイルを取り出します。\n開始してもよろしいですか？";
  // The order matters. The first pass cancels and must leave nothing behind, so the second is
  // asked again; the third sees no chooser because it reads the folder the second one chose. A
  // pass without a second box is one in which the file was found.
  const Pass passes[] = {
      {"chooser cancelled: the message tells how",
       "",
       {"ドライブ R: として使うフォルダを選択してください"},
       {question,
        "MsgBox Tavrolin stop R:\\DATA\\MUSIC.BIN\nが見つかりません\n\n"
        "ドライブ R: にはフォルダが割り当てられていません。\n環境変数 TAVROLIN_DRIVE_R "
        "でフォルダを指定するか、取り出し実行のときに表示されるダイアログで選んでください。"}},
      {"a folder chosen: the run finds the files",
       files / "disc",
       {"ドライブ R: として使うフォルダを選択してください"},
       {question}},
      {"the next start: the kept folder, no chooser", "", {}, {question}},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.label);
    Program program(files / "game.ini");
    program.UseSettingsFile(settingsFile);
    std::vector<std::string> titles;
    program.onOtherDialog = [&](QDialog& dialog) {
      auto* chooser = qobject_cast<QFileDialog*>(&dialog);
      ASSERT_NE(chooser, nullptr);
      titles.push_back(Utf8(chooser->windowTitle()));
      const std::string choice = pass.choice;
      QMetaObject::invokeMethod(
          chooser,
          [chooser, choice] {
            if (choice.empty()) return chooser->reject();
            chooser->selectFile(QString::fromStdString(choice));
            static_cast<QDialog*>(chooser)->accept();
          },
          Qt::QueuedConnection);
    };
    // The three passes do the same things; what differs is the answer to the chooser and what the
    // settings file holds by then.
    program.Run({[&] {
      program.Type("Form1", "TxtDrv", "R:");
      program.Type("Form1", "Text2", files / "out");
      program.Click("Form1", "Command1");
    }});
    EXPECT_EQ(titles, pass.chooserTitles);
    EXPECT_EQ(program.transcript, pass.transcript);
  }
  // This settings file has no Base entry, and the wave comes out under the name Wave, where the
  // run with Base=Snd gave Snd.
  EXPECT_EQ(ReadBytes(files / "out/Wave00001.WAV"), music);
  const QSettings kept(QString::fromStdString(settingsFile), QSettings::IniFormat);
  EXPECT_EQ(Utf8(kept.value(QStringLiteral("Drives/R")).toString()), files / "disc");
}

// The options menu between ファイル and ヘルプ: both items start unchecked,
// a click checks or clears one, and the next start shows them as left and
// runs by them.
TEST(QtWindows, OptionsMenuMarksAreKeptForTheNextStart) {
  TempDir config;
  const std::string settingsFile = config / "Tavrolin.conf";
  // Looks the item up in the main window that is visible now. The lookup is repeated for each use
  // because the second Program has a window and menu items of its own.
  auto item = [](Program& program, const char* name) {
    return program.Window("Form1")->findChild<QAction*>(QString::fromUtf8(name));
  };
  {
    Program program;
    program.UseSettingsFile(settingsFile);
    program.Run({[&] {
      auto* options = program.Window("Form1")->findChild<QMenu*>(QStringLiteral("mnuOptions"));
      ASSERT_NE(options, nullptr);
      std::vector<std::string> captions;
      for (QAction* action : options->actions()) captions.push_back(Utf8(action->text()));
      EXPECT_EQ(captions, (std::vector<std::string>{
                              "すべての位置を調べる(&T)", "レポートを書き出す(&R)",
                              "読めない部分を飛ばして続ける(&S)", "終わったら結果を開く(&V)"}));
      EXPECT_FALSE(item(program, "mnuThorough")->isChecked());
      EXPECT_FALSE(item(program, "mnuReport")->isChecked());
      // The mark is set through the menu item, so the second Program can know of it through the
      // shared settings file alone.
      item(program, "mnuThorough")->trigger();
      EXPECT_TRUE(item(program, "mnuThorough")->isChecked());
      EXPECT_FALSE(item(program, "mnuReport")->isChecked());
      options->popup(program.Window("Form1")->mapToGlobal(QPoint(60, 0)));
      if (QTest::qWaitForWindowExposed(options)) Shoot(options, "form1-options-menu");
      options->hide();
    }});
  }
  // The next start scans thoroughly: a wave whose "fmt " follows a LIST chunk
  // is found, which the plain run passes over.
  TempDir files;
  // The LIST chunk comes between the WAVE header and "fmt ". Finding this wave in the second run
  // shows that the kept mark does more than tick the item: it changes how the scan searches.
  const Bytes hidden = testing::RiffForm("RIFF", "WAVE",
                                         {testing::Chunk("LIST", testing::Text("INFO")),
                                          testing::Chunk("fmt ", testing::FmtBody(1, 1, 8000, 8)),
                                          testing::Chunk("data", testing::Audio(3000))});
  WriteBytes(files / "data.bin", DataBuilder().Fill(40).Add(hidden).Fill(64).Build());
  testing::MakeFolder(files / "out");
  Program again;
  again.UseSettingsFile(settingsFile);
  again.Run({[&] {
    EXPECT_TRUE(item(again, "mnuThorough")->isChecked());
    EXPECT_FALSE(item(again, "mnuReport")->isChecked());
    again.Click("Form1", "Option1(1)");
    again.Type("Form1", "Text1(1)", files / "data.bin");
    again.Type("Form1", "Text2", files / "out");
    again.Click("Form1", "Command1");
    // Both marks are turned over after the run, so the scan above still went by the kept ones. The
    // file must then hold the opposite of what the first start left: Thorough 0 and Report 1.
    item(again, "mnuReport")->trigger();
    item(again, "mnuThorough")->trigger();
    EXPECT_FALSE(item(again, "mnuThorough")->isChecked());
    EXPECT_TRUE(item(again, "mnuReport")->isChecked());
  }});
  EXPECT_EQ(ReadBytes(files / "out/Wav00001.WAV"), hidden);
  const QSettings kept(QString::fromStdString(settingsFile), QSettings::IniFormat);
  EXPECT_EQ(kept.value(QStringLiteral("Options/Thorough")).toString(), QStringLiteral("0"));
  EXPECT_EQ(kept.value(QStringLiteral("Options/Report")).toString(), QStringLiteral("1"));
}

// With the report item checked, a run leaves the report beside its waves.
TEST(QtWindows, ReportItemWritesTheReportIntoTheOutputFolder) {
  TempDir config;
  TempDir files;
  const Bytes wave = testing::RiffForm("RIFF", "WAVE",
                                       {testing::Chunk("fmt ", testing::FmtBody(1, 1, 8000, 8)),
                                        testing::Chunk("data", testing::Audio(300))});
  WriteBytes(files / "data.bin", DataBuilder().Fill(40).Add(wave).Fill(64).Build());
  testing::MakeFolder(files / "out");
  Program program;
  program.UseSettingsFile(config / "Tavrolin.conf");
  // The report item is triggered before the start button, since the run is what writes the report.
  program.Run({[&] {
    program.Window("Form1")->findChild<QAction*>(QStringLiteral("mnuReport"))->trigger();
    program.Click("Form1", "Option1(1)");
    program.Type("Form1", "Text1(1)", files / "data.bin");
    program.Type("Form1", "Text2", files / "out");
    program.Click("Form1", "Command1");
  }});
  EXPECT_EQ(ReadBytes(files / "out/Wav00001.WAV"), wave);
  const Bytes bytes = ReadBytes(files / "out/Tavrolin-report.csv");
  const std::string report(bytes.begin(), bytes.end());
  // A byte order mark first, for spreadsheets on a Japanese Windows.
  EXPECT_TRUE(report.starts_with("\xEF\xBB\xBFrecord,schema,output,")) << report;
  // Looks for a record at the start of a line: its kind, the schema number 1, then the full path
  // of the extracted file. Lines end in CR LF.
  EXPECT_NE(report.find("\r\nwave,1," + (files / "out/Wav00001.WAV") + ","), std::string::npos)
      << report;
  EXPECT_NE(report.find(",end of data\r\n"), std::string::npos) << report;
}

TEST(QtWindows, MessageBoxScreenshot) {
  if (!std::getenv("TAVROLIN_SCREENSHOTS")) GTEST_SKIP() << "screenshots only";
  Program program;
  program.answers.push_back([](QMessageBox& box) {
    Shoot(&box, "msgbox-failed-check");
    box.button(QMessageBox::Ok)->click();
  });
  program.Run({[&] { program.Click("Form1", "Command1"); }});
}

TEST(QtWindows, SecondInstanceShowsNothing) {
  TempDir dir;
  qtforms::QtOptions options;
  options.lockFile = dir / "tavrolin.lock";
  WriteBytes(options.lockFile, testing::Text("99999\n"));  // left by a crashed run: blocks nothing
  {
    // The stale file stands there with another process's number in it, and the first back-end must
    // still count as the first. What blocks a second one is a back-end that is alive, not a file
    // that exists.
    qtforms::QtBackend first(options);
    EXPECT_FALSE(first.PrevInstance());
    qtforms::QtBackend second(options);
    forms::Application app(second);
    // Returns without a window, and so needs no step to close one. Both back-ends live in the same
    // process here, and the second must still see the first.
    ui::RunProgram(app, files::NativeFileSystem());
    EXPECT_TRUE(second.PrevInstance());
    for (QWidget* top : QApplication::topLevelWidgets())
      EXPECT_FALSE(top->isVisible()) << Utf8(top->objectName());
  }
  // By now both back-ends have been destroyed at the end of the block, so a new one must find the
  // way free.
  qtforms::QtBackend afterwards(options);
  EXPECT_FALSE(afterwards.PrevInstance());
}

TEST(QtConversions, OpenFileFiltersBecomeQtNameFilters) {
  struct Row {
    const char* label;
    // Captions and patterns take turns, each ended by a zero byte. The literals need the s suffix,
    // because a string made from a plain char pointer would end at the first zero.
    // "Data\0*.bin;*.dat\0" becomes "Data (*.bin *.dat)", and pairs are joined with ";;".
    std::string filter;
    std::string expected;
  };
  using namespace std::string_literals;
  const Row rows[] = {
      {"settings files", "設定ファイル(*.ini)\0*.ini\0"s, "設定ファイル(*.ini) (*.ini)"},
      {"every file: *.* matches names without a dot", "全てのファイル(*.*)\0*.*\0"s,
       "全てのファイル(*.*) (*)"},
      {"two filters, a pattern list", "Data\0*.bin;*.dat\0All\0*.*\0"s,
       "Data (*.bin *.dat);;All (*)"},
      {"empty", ""s, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(qtforms::QtNameFilters(row.filter), row.expected) << row.label;
}

TEST(QtConversions, SettingsLieInTheUsersConfigurationFolder) {
  TempDir config;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before setenv, which may overwrite or move the text that getenv pointed
  // to. Afterwards the pointer is used just to tell whether the variable was set at all.
  const std::string kept = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  EXPECT_EQ(qtforms::DefaultSettingsFile(), config / "Tavrolin/Tavrolin.conf");
  if (before) {
    ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(QtConversions, ShellTargetsBecomeDesktopUrls) {
  struct Row {
    const char* label;
    forms::ShellExecuteRequest request;
    std::string expected;
  };
  const Row rows[] = {
      {"help page",
       {"open", "/opt/tavrolin/Tavrolin.html", "", 5},
       "file:///opt/tavrolin/Tavrolin.html"},
      {"a space in the path",
       {"open", "/opt/my app/Tavrolin.html", "", 5},
       "file:///opt/my%20app/Tavrolin.html"},
      {"home page", {"open", "https://tavrolin.example/", "", 5}, "https://tavrolin.example/"},
      {"mail",
       {"open", "mailto:support@tavrolin.example", "", 5},
       "mailto:support@tavrolin.example"},
      {"relative to the directory",
       {"open", "help.html", "/srv/doc", 5},
       "file:///srv/doc/help.html"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(qtforms::DesktopUrl(row.request), row.expected) << row.label;
}

// Every caption a window of ours shows stands whole on its widget, in the
// font the widget has: a label's on its width, a button's inside its margins.
void ExpectCaptionsFit(QWidget* window) {
  ASSERT_NE(window, nullptr);
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // Widgets without an object name are left out. isVisibleTo tells whether a widget would show
    // along with the window, so the panel of the mode not selected is skipped; a caller has to
    // check once in each mode.
    if (label->objectName().isEmpty() || !label->isVisibleTo(window) || label->text().isEmpty())
      continue;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << Utf8(window->objectName()) << "." << Utf8(label->objectName()) << " \""
        << Utf8(label->text()) << "\"";
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->objectName().isEmpty() || !button->isVisibleTo(window) || button->text().isEmpty())
      continue;
    QString text = button->text();
    // The ampersand marks the shortcut letter and takes no width of its own, so it is removed
    // before measuring. A caption needs its text width plus the style's button margin on both
    // sides.
    text.remove(QLatin1Char('&'));
    const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + margins, button->width())
        << Utf8(window->objectName()) << "." << Utf8(button->objectName()) << " \"" << Utf8(text)
        << "\"";
  }
}

// The windows in a language, for one test.
class InLanguage {
 public:
  // The language is global, so the object has to be made before the windows and outlive them.
  // Copying is ruled out because the copy's destructor would switch the language back too early.
  explicit InLanguage(std::string_view code) { language::Choose(code); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
  // Goes back to kWritten, not to whatever was chosen before, so two of these objects do not nest.
  ~InLanguage() { language::Choose(language::kWritten); }
};

// Flattens the menu bar into one list: a menu's title, then its items indented by two blanks.
// Separators are left out, and submenus below the items are not followed.
std::vector<std::string> MenuTexts(QWidget* main) {
  std::vector<std::string> texts;
  for (QAction* top : static_cast<QMainWindow*>(main)->menuBar()->actions()) {
    texts.push_back(Utf8(top->text()));
    if (QMenu* menu = top->menu()) {
      for (QAction* item : menu->actions()) {
        if (!item->isSeparator()) texts.push_back("  " + Utf8(item->text()));
      }
    }
  }
  return texts;
}

// The main window, its messages and dialogs, in each language.
void MainWindowScenario(const char* prefix, const std::vector<std::string>& menus,
                        const std::string& question, const std::string& check) {
  TempDir files;
  WriteBytes(files / "data.bin", DataBuilder().Add(Wave(100)).Build());
  Program program;
  const std::string shot = std::string(prefix);
  // The answers follow the order of the steps: the first step's failed check gets OK, and the
  // start question of the second step gets Cancel, so no scan runs.
  program.answers.push_back([&](QMessageBox& box) {
    ExpectCaptionsFit(&box);
    Shoot(&box, (shot + "msgbox-failed-check").c_str());
    box.button(QMessageBox::Ok)->click();
  });
  program.answers.push_back([&](QMessageBox& box) {
    Shoot(&box, (shot + "msgbox-question").c_str());
    box.button(QMessageBox::Cancel)->click();
  });
  program.onOtherDialog = [&](QDialog& dialog) {
    // The dialog is the context object of the call, so the reference is used while the dialog
    // exists and the call is dropped if it goes first. Rejecting it lets the click that opened it
    // return.
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, shot] {
          Shoot(&dialog, (shot + "file-dialog").c_str());
          dialog.reject();
        },
        Qt::QueuedConnection);
  };
  program.Run({[&] {
                 QWidget* main = program.Window("Form1");
                 EXPECT_EQ(MenuTexts(main), menus);
                 ExpectCaptionsFit(main);
                 Shoot(main, (shot + "form1-settings-mode").c_str());
                 program.Type("Form1", "Text1(0)", "");
                 program.Click("Form1", "Command1");
               },
               [&] {
                 program.Click("Form1", "Option1(1)");
                 ExpectCaptionsFit(program.Window("Form1"));
                 Shoot(program.Window("Form1"), (shot + "form1-search-mode").c_str());
                 program.Type("Form1", "Text1(1)", files / "data.bin");
                 program.Type("Form1", "Text2", files.Path());
                 program.Click("Form1", "Command1");
               },
               [&] { program.Click("Form1", "cmdRef(1)"); }});
  // An ASSERT, because the two lines below index the transcript and must not be reached when a box
  // is missing.
  ASSERT_EQ(program.transcript.size(), 2u);
  EXPECT_EQ(program.transcript[0], "MsgBox Tavrolin stop " + check);
  EXPECT_EQ(program.transcript[1], "MsgBox Tavrolin exclamation " + question);
}

TEST(QtWindows, MainWindowShowsEveryCaptionWhole) {
  MainWindowScenario("",
                     {"ファイル(&F)", "  終了(&X)", "オプション(&O)", "  すべての位置を調べる(&T)",
                      "  レポートを書き出す(&R)", "  読めない部分を飛ばして続ける(&S)",
                      "  終わったら結果を開く(&V)", "ヘルプ(&H)", "  ヘルプ", "  ホームページ",
                      "  バージョン情報(A)..."},
                     "音声ファイルを取り出します。\n開始してもよろしいですか？",
                     "設定ファイル名を入力してください。");
}

TEST(QtEnglish, MainWindowMessagesAndPickersInEnglish) {
  const InLanguage english("en");
  MainWindowScenario(
      "en-",
      {"&File", "  E&xit", "&Options", "  &Thorough scan (every offset)", "  Write a &report",
       "  &Skip unreadable parts and go on", "  &View the results when done", "&Help", "  Help",
       "  Home page", "  &About Tavrolin..."},
      "The sound files will be extracted.\nStart now?", "Enter the name of the settings file.");
}

// Both progress windows while they run, and the about box, in each language.
void ProgressAndAboutScenario(const char* prefix, const std::string& caption,
                              const std::string& stop, const std::string& about) {
  TempDir files;
  testing::MakeFolder(files / "disc");
  testing::MakeFolder(files / "out");
  DataBuilder data;
  // Forty waves of 20000 keep both runs copying over many events steps; the check below needs at
  // least four in each progress window.
  for (int i = 0; i < 40; ++i) data.Fill(10).Add(Wave(20000, static_cast<std::uint8_t>(i)));
  WriteBytes(files / "disc/A.BIN", data.Fill(30).Build());
  WriteBytes(files / "game.ini",
             testing::Text("[Tavrolin]\r\nFiles=1\r\nName=Game\r\nFile1=\\A.BIN\r\n"));
  const runs::FolderDrive drive(::tavrolin::files::NativeFileSystem(), files / "disc");
  const std::string shot = prefix;
  Program program(files / "game.ini");
  int seen2 = 0, seen3 = 0;
  program.onEventsStep = [&] {
    for (const char* form : {"Form2", "Form3"}) {
      QWidget* window = program.Window(form);
      auto* status = program.Widget<QLabel>(form, "Label1");
      // Counts only steps whose status has text after the dots, as in "1... " while a wave is
      // copied; the bare "検索中..." of the search has no blank behind it and is passed over.
      if (!window || !status || Utf8(status->text()).find("... ") == std::string::npos) continue;
      // The fifth character of "Form2" or "Form3" tells the windows apart. The checks run once for
      // each window, at its fourth counted step, when the copying is well under way.
      int& seen = form[4] == '2' ? seen2 : seen3;
      if (seen++ != 3) continue;
      EXPECT_EQ(Utf8(window->windowTitle()), caption);
      EXPECT_EQ(Utf8(program.Widget<QAbstractButton>(form, "Command1")->text()), stop);
      ExpectCaptionsFit(window);
      Shoot(window, (shot + form + (form[4] == '2' ? "-search-run" : "-settings-run")).c_str());
    }
  };
  // The first step is the settings run, as the command line has already filled in game.ini, and
  // the second is the search run over the same data file. The third has its checks queued before
  // trigger(), and closing the box there lets trigger() return.
  program.Run({[&] {
                 program.Type("Form1", "Text2", files / "out");
                 program.Click("Form1", "Command1");
               },
               [&] {
                 program.Click("Form1", "Option1(1)");
                 program.Type("Form1", "Text1(1)", files / "disc/A.BIN");
                 program.Click("Form1", "Command1");
               },
               [&] {
                 QMetaObject::invokeMethod(
                     qApp,
                     [&] {
                       QWidget* box = program.Window("frmAbout");
                       ASSERT_NE(box, nullptr);
                       EXPECT_EQ(Utf8(box->windowTitle()), about);
                       ExpectCaptionsFit(box);
                       Shoot(box, (shot + "frmAbout").c_str());
                       box->close();
                     },
                     Qt::QueuedConnection);
                 program.Window("Form1")->findChild<QAction*>(QStringLiteral("mnuVer"))->trigger();
               }},
              &drive);
  // The captions are checked from inside the events hook, which would pass unnoticed if it never
  // ran. A count above 3 proves that the fourth step, the one with the checks, was reached in both
  // windows.
  EXPECT_GT(seen2, 3);
  EXPECT_GT(seen3, 3);
}

TEST(QtWindows, ProgressWindowsAndAboutBoxShowEveryCaptionWhole) {
  ProgressAndAboutScenario("", "取り出し中...", "中断", "バージョン情報");
}

TEST(QtEnglish, ProgressWindowsAndAboutBoxInEnglish) {
  // Declared before the scenario starts, so the windows are built with English captions, and the
  // language goes back when the test ends.
  const InLanguage english("en");
  ProgressAndAboutScenario("en-", "Extracting...", "Stop", "About Tavrolin");
}

}  // namespace
}  // namespace tavrolin

int main(int argc, char** argv) {
  // Widgets need a QApplication, and Qt allows one at a time, so the tests share this one. Qt
  // removes the arguments it knows before Google Test reads the rest.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The main window: start-up, the mode switch and the start button.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <stdexcept>

#include "engine/extract_waves.h"
#include "files/testing/memory_file_system.h"
#include "support/platform.h"
#include "ui/program.h"
#include "ui_harness.h"

namespace tavrolin::ui::testing {
namespace {

using forms::MsgBoxResult;
using Lines = std::vector<std::string>;

// The transcript writes a carriage return as a backslash and an r, hence the doubled backslash. A
// test adds the answer itself, " -> Ok" or " -> Cancel".
const char* const kQuestionLine =
    "msgbox [Exclamation OkCancel] Tavrolin: "
    "音声ファイルを取り出します。\\r開始してもよろしいですか？";

// ---- Start-up

TEST(StartUp, DefaultsAndOpeningMode) {
  struct Row {
    const char* label;
    const char* commandLine;
  };
  // The second row has quotes, a double blank and a trailing blank, so any trimming or splitting
  // of the command line on its way to the boxes would show.
  for (const Row& row : {Row{"no arguments", ""}, Row{"arguments kept whole, quotes and blanks too",
                                                      "\"C:\\My Data\\a.ini\"  -x "}}) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start(row.commandLine);
    // Both modes' boxes get the same text, as the command line does not say which mode it is meant
    // for.
    EXPECT_EQ(form.Text1(0).Text(), row.commandLine);
    EXPECT_EQ(form.Text1(1).Text(), row.commandLine);
    EXPECT_EQ(form.TxtDrv().Text(), "Q:");
    EXPECT_EQ(form.Text2().Text(), h.scratch.Path());
    // The first control in tab order took the focus, which selected settings-file mode.
    EXPECT_EQ(form.ActiveControl(), &form.Option1(0));
    EXPECT_TRUE(form.Option1(0).Value());
    EXPECT_FALSE(form.Option1(1).Value());
    EXPECT_TRUE(form.Frame2(0).Visible());
    EXPECT_FALSE(form.Frame2(1).Visible());
    // Compared in the form's own units with integer division, so an odd difference must round the
    // same way in the form.
    EXPECT_EQ(form.Left(), (h.app.ScreenWidth() - form.Width()) / 2);
    EXPECT_EQ(form.Top(), (h.app.ScreenHeight() - form.Height()) / 2);
  }
}

TEST(StartUp, SecondInstanceShowsNothing) {
  Harness h;
  // Has to be set before StartUp, which decides there whether to make a form at all.
  h.backend.SetPrevInstance(true);
  EXPECT_EQ(Module1::StartUp(h.app, h.fs, h.drives), nullptr);
  // RunProgram meets the same refusal and must return without a form; the empty transcript also
  // rules out an "end" line.
  RunProgram(h.app, h.fs, h.drives);
  EXPECT_EQ(h.backend.Transcript(), "");
  EXPECT_TRUE(h.app.LoadedForms().empty());
}

TEST(StartUp, RunProgramLivesUntilTheExitMenu) {
  Harness h;
  // The script is handed over before RunProgram, because that call does not return until the
  // program has ended; the click on the exit menu has to come from inside it.
  h.backend.Script([&] {
    forms::Form* form1 = h.backend.LoadedForm("Form1");
    // ASSERT leaves only this lambda, not the test, so the checks after RunProgram still run.
    ASSERT_NE(form1, nullptr);
    form1->UserMenu(form1->MenuNamed("mnuEnd"));
  });
  RunProgram(h.app, h.fs, h.drives);
  // Unloading comes before the end of the program, so the form's own clean-up still has a running
  // application around it.
  EXPECT_EQ(h.Lines({"load ", "show ", "unload ", "end"}),
            (Lines{"load Form1", "show Form1 modeless", "unload Form1", "end"}));
  EXPECT_TRUE(h.app.Ended());
}

TEST(Form1Layout, TabOrderAndMenus) {
  Harness h;
  Form1& form = h.Start();
  Lines tabOrder;
  // Qualified names carry the index, which tells the members of a control array apart: Option1(0)
  // and Option1(1). The list holds the controls of both modes, also while one panel is hidden.
  for (forms::Control* control : form.TabOrder()) tabOrder.push_back(control->QualifiedName());
  EXPECT_EQ(tabOrder, (Lines{"Option1(0)", "Text1(0)", "cmdRef(0)", "TxtDrv", "Option1(1)",
                             "Text1(1)", "cmdRef(1)", "Text2", "cmdRef2", "Command1"}));
  Lines menus;
  for (forms::Menu* top : form.MenuBar()) {
    menus.push_back(top->Caption());
    // Two blanks mark an entry below its top menu, so one flat list shows the nesting; a separator
    // appears as a lone "-".
    for (forms::Menu* item : top->Items()) menus.push_back("  " + item->Caption());
  }
  EXPECT_EQ(menus,
            (Lines{"ファイル(&F)", "  終了(&X)", "オプション(&O)", "  すべての位置を調べる(&T)",
                   "  レポートを書き出す(&R)", "  読めない部分を飛ばして続ける(&S)",
                   "  終わったら結果を開く(&V)", "ヘルプ(&H)", "  ヘルプ", "  -", "  ホームページ",
                   "  -", "  バージョン情報(A)..."}));
}

TEST(Option1, SwitchingModesKeepsBothPanelsTexts) {
  Harness h;
  Form1& form = h.Start();
  form.Text1(0).SetText("a.ini");
  form.TxtDrv().SetText("E:");
  form.UserClick(form.Option1(1));
  EXPECT_FALSE(form.Frame2(0).Visible());
  EXPECT_TRUE(form.Frame2(1).Visible());
  form.Text1(1).SetText("b.bin");
  // Both boxes are filled by now. Going back, forth and back again makes each panel hide and show
  // once more, so a switch that cleared or copied a text would be caught below.
  form.UserClick(form.Option1(0));
  form.UserClick(form.Option1(1));
  form.UserClick(form.Option1(0));
  EXPECT_TRUE(form.Frame2(0).Visible());
  EXPECT_FALSE(form.Frame2(1).Visible());
  EXPECT_EQ(form.Text1(0).Text(), "a.ini");
  EXPECT_EQ(form.TxtDrv().Text(), "E:");
  EXPECT_EQ(form.Text1(1).Text(), "b.bin");
}

// ---- The start button's checks

enum class Mode { Settings, Search };

// Each row fails one check and leaves the ones before it passing. The 20-byte target is the
// largest one refused for having no data; the next size, 21 bytes, passes in the test of the
// question further down.
TEST(Command1, FailedChecksShowTheirMessageAndFocusTheirBox) {
  struct Row {
    const char* label;
    Mode mode;
    const char* name;  // settings file or target file, under the scratch folder unless empty
    const char* drive;
    const char* message;
    const char* focus;
  };
  const Row rows[] = {
      {"settings name empty", Mode::Settings, "", "Q:", "設定ファイル名を入力してください。",
       "Text1(0)"},
      {"settings file missing", Mode::Settings, "missing.ini",
       "Q:", "設定ファイルが見つかりません。", "Text1(0)"},
      {"settings name is a folder", Mode::Settings, "folder",
       "Q:", "設定ファイルが見つかりません。", "Text1(0)"},
      {"drive empty", Mode::Settings, "disc.ini", "", "対象ドライブを入力してください。", "TxtDrv"},
      {"target name empty", Mode::Search, "", "", "ターゲットファイル名を入力してください。",
       "Text1(1)"},
      {"target missing", Mode::Search, "missing.bin", "", "ターゲットファイルが見つかりません。",
       "Text1(1)"},
      {"target is a folder", Mode::Search, "folder", "", "ターゲットファイルが見つかりません。",
       "Text1(1)"},
      {"target of 20 bytes", Mode::Search, "20.bin", "",
       "ターゲットファイルにはデータがありません。", "Text1(1)"},
      {"target of 0 bytes", Mode::Search, "0.bin", "", "ターゲットファイルにはデータがありません。",
       "Text1(1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    h.scratch.MakeFolder("folder");
    // A usable settings file, so that the row with the empty drive gets past the file checks and
    // fails on the drive alone.
    h.scratch.WriteText("disc.ini", "[Tavrolin]\nFiles=1\nFile1=\\A.BIN\n");
    h.scratch.Write("20.bin", Filler(20));
    h.scratch.Write("0.bin", {});
    Form1& form = h.Start();
    // An empty name must stay empty: joined to the scratch folder it would name that folder and
    // test another check.
    const std::string name = *row.name ? h.scratch / row.name : "";
    // Settings mode needs no click, as the form opens in it.
    if (row.mode == Mode::Settings) {
      form.Text1(0).SetText(name);
      form.TxtDrv().SetText(row.drive);
    } else {
      form.UserClick(form.Option1(1));
      form.Text1(1).SetText(name);
    }
    // Drops what start-up and the mode switch wrote, so the comparison below covers the button's
    // work alone.
    h.backend.ClearTranscript();
    form.UserClick(form.Command1());
    // The whole list is compared, so besides the message this proves that no question was asked
    // and no run window was loaded.
    EXPECT_EQ(h.RunLines(),
              (Lines{std::string("msgbox [Critical OkOnly] Tavrolin: ") + row.message}));
    // ASSERT, because the next line dereferences the control.
    ASSERT_NE(form.ActiveControl(), nullptr);
    EXPECT_EQ(form.ActiveControl()->QualifiedName(), row.focus);
  }
}

#ifndef _WIN32
// A FIFO, however it came into the box, is refused by name and the box takes
// the focus; "-" is a file of that name here, not standard input.
TEST(Command1, AFifoIsRefusedByNameAndNothingRuns) {
  Harness h;
  const std::string fifo = h.scratch / "stream";
  // Nothing opens the other end for writing, so a start check that opened the FIFO for reading in
  // the usual blocking way would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Form1& form = h.Start();
  form.UserClick(form.Option1(1));
  form.Text1(1).SetText(fifo);
  h.backend.ClearTranscript();
  form.UserClick(form.Command1());
  EXPECT_EQ(h.RunLines(), (Lines{"msgbox [Critical OkOnly] Tavrolin: " + fifo +
                                 "\\r\\nパイプ（FIFO）はこのウィンドウでは読めません。"
                                 "コマンドライン版で読んでください。"}));
  ASSERT_NE(form.ActiveControl(), nullptr);
  EXPECT_EQ(form.ActiveControl()->QualifiedName(), "Text1(1)");
  EXPECT_TRUE(form.Enabled());

  // Relies on the working folder holding no file called "-"; the answer is then the ordinary one
  // for a missing file.
  form.Text1(1).SetText("-");
  h.backend.ClearTranscript();
  form.UserClick(form.Command1());
  EXPECT_EQ(h.RunLines(),
            (Lines{"msgbox [Critical OkOnly] Tavrolin: ターゲットファイルが見つかりません。"}));
}
#endif

// A file that passes its checks gets the question; Cancel then changes nothing.
TEST(Command1, PassingChecksAskAndCancelChangesNothing) {
  struct Row {
    const char* label;
    Mode mode;
    const char* file;
    std::size_t bytes;
  };
  // 21 bytes is one more than the largest size refused. The settings file is 16 zero bytes without
  // any section, which shows that the question comes before its content is judged.
  const Row rows[] = {
      {"target of 21 bytes", Mode::Search, "21.bin", 21},
      {"hidden target", Mode::Search, ".hidden.bin", 64},
      {"hidden settings file", Mode::Settings, ".disc.ini", 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    const std::string path = h.scratch.Write(row.file, Filler(row.bytes));
    Form1& form = h.Start();
    if (row.mode == Mode::Search) form.UserClick(form.Option1(1));
    form.Text1(row.mode == Mode::Search ? 1 : 0).SetText(path);
    h.backend.ClearTranscript();
    // Queued before the click, because the box is answered while the click is still being handled.
    // Tests that queue nothing get Ok.
    h.backend.QueueMsgBoxAnswer(MsgBoxResult::Cancel);
    form.UserClick(form.Command1());
    // One line only: neither the button nor the window was disabled on the way, so Cancel has
    // nothing to restore.
    EXPECT_EQ(h.RunLines(), (Lines{std::string(kQuestionLine) + " -> Cancel"}));
    EXPECT_TRUE(form.Enabled());
    EXPECT_TRUE(form.Command1().Enabled());
  }
}

#ifndef _WIN32
// Another run holds the output folder: the window says so and runs nothing.
// (On Windows only one copy of the program runs at a time.)
TEST(Command1, AnOutputFolderInUseIsRefused) {
  Harness h;
  const std::string target =
      h.scratch.Write("game.dat", Concat({Filler(24), Wave(100), Filler(64)}));
  const std::string out = h.scratch.MakeFolder("out");
  // A flock lock belongs to the open file description, not to the process, so this descriptor
  // shuts out the form's own attempt although both are in the same process.
  const int held = open(out.c_str(), O_RDONLY | O_DIRECTORY);
  // LOCK_NB makes a lock that cannot be had fail at once rather than wait.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Form1& form = h.Start();
  form.UserClick(form.Option1(1));
  form.Text1(1).SetText(target);
  form.Text2().SetText(out);
  h.backend.ClearTranscript();
  form.UserClick(form.Command1());
  // Closing gives the lock back. It must stay after the click, or the folder would be free when
  // the form tries it.
  close(held);
  // No question line stands before the message: the folder is refused before the user is asked
  // anything.
  EXPECT_EQ(h.RunLines(), (Lines{"msgbox [Critical OkOnly] Tavrolin: " + out +
                                 "\\r\\n出力先フォルダは他の取り出しで使用中です。"}));
  EXPECT_FALSE(std::filesystem::exists(out + "/Wav00001.WAV"));
  EXPECT_TRUE(form.Enabled());
}
#endif

// ---- The output folder the run is given

struct RecordedPaths final : engine::WaveSink {
  std::vector<std::string> paths;
  void WaveDone(const engine::WaveRecord& wave) override { paths.push_back(wave.path); }
};

// The folder is trimmed and then loses at most one trailing separator; an empty result means the
// program's folder, under the same rule. So "D:\out\\" keeps one backslash, and a program at "D:\"
// gives "D:".
TEST(Command1, OutputFolderRule) {
  if (::tavrolin::testing::kOnWindows) GTEST_SKIP() << "its paths are joined with '/'";
  struct Row {
    const char* label;
    const char* appPath;
    const char* text2;
    const char* outDir;
  };
  const Row rows[] = {
      {"typed folder", "/app", "/data/out", "/data/out"},
      {"empty: the program's folder", "/app", "", "/app"},
      {"only spaces: the program's folder", "/app", "   ", "/app"},
      {"spaces around are trimmed", "/app", "  /data/my out  ", "/data/my out"},
      {"one trailing backslash removed", "/app", "D:\\out\\", "D:\\out"},
      {"of two trailing backslashes one stays", "/app", "D:\\out\\\\", "D:\\out\\"},
      {"program at a drive's root gives the drive", "D:\\", "", "D:"},
      {"one trailing slash removed", "/app", "/data/out/", "/data/out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    // One wave, so that each row reports exactly one path.
    const std::string target = h.scratch.Write("t.bin", Concat({Filler(8), Wave(16), Filler(32)}));
    Form1& form = h.Start();
    // Set after Start, so it cannot change the text the box opened with; the rows with an empty
    // box show that the path is read again when the run starts.
    h.backend.SetAppPath(row.appPath);
    RecordedPaths sink;
    // ListOnly lets rows name folders that need not exist on this machine. The form keeps a
    // pointer to the local sink, which is good because the run is over when the click returns.
    form.Form2().SetScanOptions({engine::OutputMode::ListOnly, &sink});
    form.UserClick(form.Option1(1));
    form.Text1(1).SetText(target);
    form.Text2().SetText(row.text2);
    form.UserClick(form.Command1());
    EXPECT_EQ(sink.paths, (Lines{h.fs.Join(row.outDir, "Wav00001.WAV")}));
    EXPECT_EQ(form.Text2().Text(), row.text2);  // the box itself is left alone
  }
}

// ---- Whole runs, from the start button to the enabled window

TEST(Command1, SearchRunWritesEveryWaveAndEnablesTheWindowAgain) {
  Harness h;
  // Wave(100) is 15 header bytes and 93 body bytes, 108 in all: the RIFF size plus 8.
  const Bytes first = Wave(100);
  const Bytes second = Wave(40000);  // copied in two chunks
  // The second wave begins at byte 24 + 108 = 132, right where the first ends. A scan that resumed
  // even one byte late after a copy would miss it.
  const std::string target =
      h.scratch.Write("game.dat", Concat({Filler(24), first, second, Filler(64)}));
  const std::string out = h.scratch.MakeFolder("out");
  Form1& form = h.Start();
  form.UserClick(form.Option1(1));
  form.Text1(1).SetText(target);
  form.Text2().SetText(out);
  h.backend.ClearTranscript();
  form.UserClick(form.Command1());

  // The window is given back in the reverse order of taking it, first the form and then the
  // button, and only after the run's window is unloaded. Raising the form comes last.
  EXPECT_EQ(h.RunLines(),
            (Lines{std::string(kQuestionLine) + " -> Ok", "Form1.Command1.Enabled = False",
                   "Form1.Enabled = False", "load Form2", "show Form2 modeless", "unload Form2",
                   "Form1.Enabled = True", "Form1.Command1.Enabled = True", "Form1.ZOrder"}));
  EXPECT_EQ(ReadBytes(out + "/Wav00001.WAV"), first);
  EXPECT_EQ(ReadBytes(out + "/Wav00002.WAV"), second);
  // A third file would mean that the scan had found a wave in the filler or inside a copied body.
  EXPECT_FALSE(std::filesystem::exists(out + "/Wav00003.WAV"));
  EXPECT_TRUE(form.Enabled());
  EXPECT_TRUE(form.Command1().Enabled());
}

TEST(Command1, SettingsRunWritesEveryListedFilesWavesInOneSeries) {
  Harness h;
  const Bytes music = Wave(300);
  const Bytes voice1 = Wave(50);
  const Bytes voice2 = Wave(70);
  h.scratch.Write("disc/DATA/MUSIC.BIN", Concat({Filler(16), music, Filler(40)}));
  // The first wave starts at byte 0 of its file, so a scan that skipped the start would lose it.
  // With the one wave of the file before, the series must come to three.
  h.scratch.Write("disc/DATA/VOICE.BIN", Concat({voice1, Filler(8), voice2, Filler(40)}));
  // The listed paths start at the drive's root and use backslashes; the scratch folder's "disc"
  // stands for the drive. Base gives the output names their first part, Track instead of Wav.
  const std::string ini =
      h.scratch.WriteText("disc.ini",
                          "[Tavrolin]\r\nName=Sample disc\r\nBase=Track\r\nFiles=2\r\n"
                          "File1=\\DATA\\MUSIC.BIN\r\nFile2=\\DATA\\VOICE.BIN\r\n");
  const std::string out = h.scratch.MakeFolder("out");
  Form1& form = h.Start();
  form.Text1(0).SetText(ini);
  form.Text2().SetText(out);
  h.backend.ClearTranscript();
  form.UserClick(form.Command1());

  EXPECT_EQ(h.RunLines(),
            (Lines{std::string(kQuestionLine) + " -> Ok", "Form1.Command1.Enabled = False",
                   "Form1.Enabled = False", "load Form3", "show Form3 modeless", "unload Form3",
                   "Form1.Enabled = True", "Form1.Command1.Enabled = True", "Form1.ZOrder"}));
  EXPECT_EQ(ReadBytes(out + "/Track00001.WAV"), music);
  // The number runs on from the file before; a counter started afresh for each file would write
  // Track00001.WAV twice.
  EXPECT_EQ(ReadBytes(out + "/Track00002.WAV"), voice1);
  EXPECT_EQ(ReadBytes(out + "/Track00003.WAV"), voice2);
  EXPECT_TRUE(form.Enabled());
}

// A file system that lets the start checks pass and then fails the run's
// open with something the run does not expect.
class FailingOpen final : public files::ForwardingFileSystem {
 public:
  // The two kinds a handler can tell apart: what derives from std::exception and what does not.
  enum class Throws { StandardError, SomethingElse };
  FailingOpen(files::FileSystem& inner, Throws throws)
      : ForwardingFileSystem(inner), throws_(throws) {}
  // Only opening fails. The other calls go through to the inner file system, so the existence and
  // size checks still see the real target.
  std::unique_ptr<files::RawFile> OpenRead(const std::string&) override {
    if (throws_ == Throws::StandardError) throw std::logic_error("unexpected");
    // An int is not caught by a handler for std::exception, so it must travel on through the
    // form's clean-up.
    throw 42;
  }

 private:
  Throws throws_;
};

TEST(Command1, WindowIsEnabledAndInFrontWhateverTheRunThrew) {
  for (FailingOpen::Throws throws :
       {FailingOpen::Throws::StandardError, FailingOpen::Throws::SomethingElse}) {
    SCOPED_TRACE(throws == FailingOpen::Throws::StandardError ? "a standard error: dropped"
                                                              : "anything else: passes on");
    Harness h;
    FailingOpen failing(h.fs, throws);
    const std::string target = h.scratch.Write("t.bin", Filler(64));
    // StartUp is called directly to give the form the failing file system in place of the
    // harness's own.
    h.form1 = Module1::StartUp(h.app, failing, h.drives);
    Form1& form = *h.form1;
    form.UserClick(form.Option1(1));
    form.Text1(1).SetText(target);
    h.backend.ClearTranscript();
    if (throws == FailingOpen::Throws::StandardError) {
      form.UserClick(form.Command1());
    } else {
      // The exception reaches the caller, yet the lines below must already be there: the window
      // has to be restored while the exception passes through.
      EXPECT_ANY_THROW(form.UserClick(form.Command1()));
    }
    const Lines lines = h.Lines({"Form1.Enabled", "Form1.Command1.Enabled", "Form1.ZOrder"});
    EXPECT_EQ(lines,
              (Lines{"Form1.Command1.Enabled = False", "Form1.Enabled = False",
                     "Form1.Enabled = True", "Form1.Command1.Enabled = True", "Form1.ZOrder"}));
    // The local failing is declared after h and so is destroyed before it; a form left in h would
    // outlive the file system it refers to.
    h.form1.reset();  // before the file system it was given
  }
}

// Installed, the program's folder is one the user cannot write: the first
// run failed there. It stays the default where it can be written.
TEST(Form1, TheDefaultOutputFolderIsOneTheUserMayWrite) {
  struct Row {
    const char* label;
    std::vector<std::string> readOnly;
    bool musicExists;
    std::string expected;
  };
  // The order of preference is the program's folder, music, then home, each taken only if it
  // exists and can be written. When none will do, the choice falls back to the program's folder,
  // as the last row shows.
  const Row rows[] = {
      {"the program's folder", {}, true, "/mem/app"},
      {"the music folder", {"/mem/app"}, true, "/mem/home/Music"},
      {"no music folder: home", {"/mem/app"}, false, "/mem/home"},
      {"a music folder of no use: home", {"/mem/app", "/mem/home/Music"}, true, "/mem/home"},
      {"nowhere better", {"/mem/app", "/mem/home/Music", "/mem/home"}, true, "/mem/app"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    files::testing::MemoryFileSystem fs;
    for (const char* folder : {"/mem/app", "/mem/home", "/mem/disc"}) fs.AddFolder(folder);
    if (row.musicExists) fs.AddFolder("/mem/home/Music");
    // Must come before StartUp, because the default is chosen while the form is being started.
    for (const std::string& folder : row.readOnly) fs.SetReadOnly(folder);
    headless::HeadlessBackend backend;
    backend.SetAppPath("/mem/app");
    backend.SetUserFolders("/mem/home/Music", "/mem/home");
    forms::Application app(backend);
    const runs::FolderDrive drives(fs, "/mem/disc");
    // Declared last and so destroyed first, while the application, the drives and the file system
    // it was given still exist.
    const std::unique_ptr<Form1> form = Module1::StartUp(app, fs, drives);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Text2().Text(), row.expected);
  }
}

}  // namespace
}  // namespace tavrolin::ui::testing

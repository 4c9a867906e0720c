// The headless back-end's own promises: scripted answers, scheduled clicks,
// modal loops that end.
#include <gtest/gtest.h>

#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "sample_forms.h"

namespace tavrolin::forms {
namespace {

using headless::EventsLines;
using headless::HeadlessBackend;

TEST(Headless, StopButtonPressedAtTheKthEventsStepEndsAScanLoop) {
  HeadlessBackend backend;
  Application app{backend};
  Form progress{app, testing::ProgressDesign()};
  bool abortRequested = false;
  progress.Get<CommandButton>("Command1").OnClick = [&] { abortRequested = true; };
  // The click is scheduled by form and control name, before the form is loaded. The names are
  // looked up when step 3 comes.
  backend.ClickAtEventsStep(3, "Form2", "Command1");
  // With the "events" lines dropped, the click is the last transcript line, which the check on
  // Lines().back() relies on.
  backend.SetEventsLines(EventsLines::Drop);
  progress.Show();

  int passes = 0;
  // The click handler runs inside the third DoEvents, so the loop condition sees the flag straight
  // after and passes stops at 3. The bound of 100 ends the loop if the click never comes.
  while (!abortRequested && passes < 100) {
    ++passes;
    app.DoEvents();
  }
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(backend.EventsSteps(), 3);
  EXPECT_EQ(backend.Lines().back(), "click Form2.Command1");
  EXPECT_EQ(progress.ActiveControl(), &progress.Get<CommandButton>("Command1"));
}

// No Form2 exists here. The step still completes, and the transcript tells of the missed click, so
// a wrong name in a schedule can be spotted there.
TEST(Headless, ScheduledClickOnAFormThatIsNotUpSaysSo) {
  HeadlessBackend backend;
  Application app{backend};
  backend.ClickAtEventsStep(1, "Form2", "Command1");
  app.DoEvents();
  EXPECT_EQ(backend.Transcript(), "events\nclick Form2.Command1: no such form loaded\n");
}

TEST(Headless, ModalShowRunsTheScriptUntilTheFormIsUnloaded) {
  HeadlessBackend backend;
  Application app{backend};
  Form about{app, testing::AboutDesign()};
  about.OnClick = [&] { about.Unload(); };
  // Scripts must be queued before the modal Show, which holds the caller until its loop ends. One
  // script runs per events step, and the first one unloads the form.
  backend.Script([&] { about.UserClickBackground(); });
  // The loop looks at whether the form is still loaded before it takes another step, so this
  // second script must stay unused.
  backend.Script([] { FAIL() << "ran after the modal form was gone"; });
  about.Show(ShowMode::Modal);
  EXPECT_FALSE(about.Loaded());
  EXPECT_EQ(backend.Transcript(), "load frmAbout\nshow frmAbout modal\nevents\nunload frmAbout\n");
}

TEST(Headless, ModalLoopWithNothingLeftToDoReturnsInsteadOfHanging) {
  HeadlessBackend backend;
  Application app{backend};
  Form about{app, testing::AboutDesign()};
  // Step 1 uses up this empty script. With none left and the form still loaded, the loop gives up
  // after that one step.
  backend.Script([] {});
  about.Show(ShowMode::Modal);
  EXPECT_TRUE(about.Loaded());
  EXPECT_EQ(backend.Lines().back(), "modal frmAbout left loaded after 1 steps");

  // Fifty scripts are queued but the cap is 5, so this time the cap ends the loop and not an empty
  // queue.
  backend.SetLoopStepCap(5);
  for (int i = 0; i < 50; ++i) backend.Script([] {});
  about.Show(ShowMode::Modal);
  EXPECT_EQ(backend.Lines().back(), "modal frmAbout left loaded after 5 steps");
}

// The queued Cancel passes over the OkOnly box, goes to the first OkCancel box and is then used
// up, so the last question falls back to Ok.
TEST(Headless, OnlyAQuestionTakesTheQueuedAnswer) {
  HeadlessBackend backend;
  Application app{backend};
  backend.QueueMsgBoxAnswer(MsgBoxResult::Cancel);
  EXPECT_EQ(app.MsgBox("ファイルアクセスエラーです。", MsgBoxIcon::Critical, MsgBoxButtons::OkOnly,
                       "Tavrolin"),
            MsgBoxResult::Ok);
  EXPECT_EQ(app.MsgBox("音声ファイルを取り出します。\r開始してもよろしいですか？",
                       MsgBoxIcon::Exclamation, MsgBoxButtons::OkCancel, "Tavrolin"),
            MsgBoxResult::Cancel);
  EXPECT_EQ(app.MsgBox("again?", MsgBoxIcon::Exclamation, MsgBoxButtons::OkCancel, "Tavrolin"),
            MsgBoxResult::Ok);
  // Only the questions have "-> answer" in the transcript. It writes a carriage return as \r to
  // keep one box on one line, while MessageBoxes keeps the raw text.
  EXPECT_EQ(backend.Transcript(),
            "msgbox [Critical OkOnly] Tavrolin: ファイルアクセスエラーです。\n"
            "msgbox [Exclamation OkCancel] Tavrolin: "
            "音声ファイルを取り出します。\\r開始してもよろしいですか？ -> Cancel\n"
            "msgbox [Exclamation OkCancel] Tavrolin: again? -> Ok\n");
  ASSERT_EQ(backend.MessageBoxes().size(), 3u);
  EXPECT_EQ(backend.MessageBoxes()[1].text,
            "音声ファイルを取り出します。\r開始してもよろしいですか？");
}

TEST(Headless, DialogsAndTheShellAnswerFromTheScriptAndKeepWhatWasAsked) {
  HeadlessBackend backend;
  Application app{backend};
  backend.SetCommandLine("\"C:\\data\\a b.bin\"");
  backend.SetAppPath("D:\\");
  backend.SetPrevInstance(true);
  backend.QueueOpenFileAnswer("C:\\data\\a.ini");
  // The explicit length keeps the two trailing NULs: six characters of path plus two make 8. Built
  // from the bare literal, the string would stop at the first NUL.
  backend.QueueBrowseFolderAnswer(std::string("D:\\out\0\0", 8));

  OpenFileRecord record;
  record.filter = std::string("設定ファイル(*.ini)\0*.ini\0", 28);
  record.initialDir = "C:\\data";
  record.title = "ターゲットファイルの選択";
  record.flags = 0x81804;
  EXPECT_EQ(app.GetOpenFileName(record), "C:\\data\\a.ini");
  EXPECT_EQ(app.GetOpenFileName(record), std::nullopt);  // nothing queued: cancelled
  EXPECT_EQ(app.BrowseForFolder({nullptr, "出力先のフォルダを選択してください", 1}),
            std::string("D:\\out\0\0", 8));
  EXPECT_EQ(app.ShellExecute({"open", "mailto:support@tavrolin.example", "", 5}), 42);

  EXPECT_EQ(app.Command(), "\"C:\\data\\a b.bin\"");
  EXPECT_EQ(app.Path(), "D:\\");
  EXPECT_TRUE(app.PrevInstance());
  // The cancelled call is recorded as well, so two requests stand against one queued answer.
  ASSERT_EQ(backend.OpenFileRequests().size(), 2u);
  EXPECT_EQ(backend.OpenFileRequests()[0].filter, record.filter);
  EXPECT_EQ(backend.OpenFileRequests()[0].flags, 0x81804u);
  EXPECT_EQ(backend.BrowseFolderRequests().at(0).flags, 1u);
  EXPECT_EQ(backend.ShellRequests().at(0).show, 5);
  // NULs in the folder answer are written out as \0. Setting and reading the command line, the
  // path and the previous-instance flag add no lines.
  EXPECT_EQ(backend.Transcript(),
            "open-file [ターゲットファイルの選択] in C:\\data -> C:\\data\\a.ini\n"
            "open-file [ターゲットファイルの選択] in C:\\data -> cancel\n"
            "browse-folder [出力先のフォルダを選択してください] -> D:\\out\\0\\0\n"
            "shell open mailto:support@tavrolin.example\n");
}

}  // namespace
}  // namespace tavrolin::forms

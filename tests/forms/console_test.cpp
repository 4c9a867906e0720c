// The command line's back-end: message text on stderr, the status line, and
// Ctrl-C turned into the progress window's stop button.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console/console_backend.h"
#include "console/terminal_text.h"
#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "sample_forms.h"

namespace tavrolin::console {
namespace {

using forms::Application;
using forms::CommandButton;
using forms::ControlKind;
using forms::Form;
using forms::Label;

// Everything the back-end writes, for comparing whole.
class CapturedStream {
 public:
  // buffer_ and size_ are declared before stream_, so their initialisers have run when
  // open_memstream gets the two addresses. Declared after it, they would be reset to null and 0
  // once the stream is open.
  CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
  // The buffer belongs to the caller, but the stream may still write to it or move it until
  // fclose, so the close must come before the free.
  ~CapturedStream() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* Stream() const { return stream_; }
  // buffer_ and size_ are brought up to date by a flush or a close, so the flush must come before
  // they are read. The result is a copy that later writes leave alone.
  std::string Text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// Label3's caption starts out equal to its name. A test that draws before setting it would see
// that placeholder in the status line.
forms::FormDesign BatchDesign() {
  forms::FormDesign design = forms::testing::ProgressDesign();
  design.name = "Form3";
  design.controls.push_back(
      forms::testing::Control(ControlKind::Label, "Label3", -1, "", -1, "Label3"));
  return design;
}

// The sample progress windows as the command line describes its own.
std::vector<ProgressView> SampleViews() {
  // The order of the labels is the order of their captions in the status line: Form3 lists Label3
  // first, which gives "2 / 5  検索中...". Command1 is the button that Ctrl-C presses.
  return {{"Form2", {"Label1", "Label2"}, "Command1", {}},
          {"Form3", {"Label3", "Label1", "Label2"}, "Command1", {}}};
}

TEST(TerminalText, WhatATerminalWouldActOnIsQuotedAsLsDoes) {
  struct Row {
    const char* label;
    std::string text;
    std::string shown;
  };
  // Ordinary runs go in '...' and control bytes in $'...' as a named or octal escape, so U+009B,
  // bytes C2 9B, shows as \302\233. Text with nothing to escape comes back unquoted, even with an
  // apostrophe in it. The C1 literal is split because "\x9B2" would be read as one hex escape.
  const Row rows[] = {
      {"plain", "out/Wav00001.WAV", "out/Wav00001.WAV"},
      {"Japanese and a real U+FFFD", "サンプル \xEF\xBF\xBD", "サンプル \xEF\xBF\xBD"},
      {"quote without controls", "it's", "it's"},
      {"escape inside", "a\033]0;title\ab", "'a'$'\\033'']0;title'$'\\a''b'"},
      {"at both ends, two together", "\033\033x\n", "$'\\033\\033''x'$'\\n'"},
      {"DEL", "a\x7F", "'a'$'\\177'"},
      {"C1 CSI",
       "a\xC2\x9B"
       "2J",
       "'a'$'\\302\\233''2J'"},
      {"right-to-left override", "evaw\xE2\x80\xAE.WAV", "'evaw'$'\\342\\200\\256''.WAV'"},
      {"first isolate", "\xE2\x81\xA6x", "$'\\342\\201\\246''x'"},
      {"byte that is not UTF-8", "a\xFF", "'a'$'\\377'"},
      {"quote beside a control", "it's\t", "'it'\\''s'$'\\t'"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(QuotedForTerminal(row.text), row.shown) << row.label;
  }
}

TEST(ConsoleMessageLines, CarriageReturnsBecomeLineBreaks) {
  struct Case {
    const char* label;
    std::string text;
    std::string lines;
  };
  // CR LF counts as one break and a CR without LF as another, so "\r\r\n" gives two: the first CR
  // stands alone and the second pairs with the LF.
  const Case cases[] = {
      {"CR LF, as in the not-found message", "E:\\DATA\\VOICE.BIN\r\nが見つかりません",
       "E:\\DATA\\VOICE.BIN\nが見つかりません"},
      {"lone CR, as in the question", "音声ファイルを取り出します。\r開始してもよろしいですか？",
       "音声ファイルを取り出します。\n開始してもよろしいですか？"},
      {"LF stays", "a\nb", "a\nb"},
      {"CR before CR LF gives two breaks", "a\r\r\nb", "a\n\nb"},
      {"trailing CR", "a\r", "a\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::MessageLines(c.text), c.lines) << c.label;
}

// Windows are centred alike in the tests and on the command line.
TEST(ConsoleBackend, HasTheHeadlessBackendsScreen) {
  const ConsoleBackend console(stderr, StatusLine::Never, InterruptHandling::Leave);
  const headless::HeadlessBackend headless;
  EXPECT_EQ(console.ScreenWidth(), headless.ScreenWidth());
  EXPECT_EQ(console.ScreenHeight(), headless.ScreenHeight());
  EXPECT_EQ(console.TwipsPerPixelX(), headless.TwipsPerPixelX());
  EXPECT_EQ(console.TwipsPerPixelY(), headless.TwipsPerPixelY());
}

TEST(ConsoleBackend, MessageClearsTheStatusLineAndPrintsItsLines) {
  CapturedStream errors;
  ConsoleBackend backend(errors.Stream(), StatusLine::Always, InterruptHandling::Leave,
                         SampleViews());
  Application app{backend};
  Form form{app, BatchDesign()};
  form.Load();
  form.Get<Label>("Label3").SetCaption("2 / 5");
  form.Get<Label>("Label1").SetCaption("検索中...");
  // An empty caption is left out along with its two-space separator, so the status text ends right
  // after Label1's caption.
  form.Get<Label>("Label2").SetCaption("");
  form.Show();
  app.DoEvents();  // the first draw is never held back
  EXPECT_EQ(backend.StatusText(), "2 / 5  検索中...");
  const auto answer = app.MsgBox("E:\\A.BIN\r\nが見つかりません", forms::MsgBoxIcon::Critical,
                                 forms::MsgBoxButtons::OkCancel, "Tavrolin");
  EXPECT_EQ(answer, forms::MsgBoxResult::Ok);
  EXPECT_TRUE(backend.MessageShown());
  // The draw is a carriage return, the text and an erase to the end of the line. The message first
  // repeats the return and the erase, so that no remains of the longer status text stay beside its
  // first line.
  EXPECT_EQ(errors.Text(), "\r2 / 5  検索中...\033[K\r\033[KE:\\A.BIN\nが見つかりません\n");

  form.Unload();
  EXPECT_EQ(backend.StatusText(), "");
}

// A console without escapes (Windows before 10, the legacy console) showed
// them raw: there the line is redrawn after a carriage return alone, blanks
// cover what a longer line left, and blanks take it off again.
TEST(ConsoleBackend, WithoutEscapesTheStatusLineIsRedrawnAndClearedWithBlanks) {
  CapturedStream errors;
  ConsoleBackend backend(errors.Stream(), StatusLine::Always, InterruptHandling::Leave,
                         SampleViews());
  backend.SetLineErase(LineErase::Spaces);
  Application app{backend};
  Form form{app, BatchDesign()};
  form.Load();
  form.Get<Label>("Label3").SetCaption("1 / 2");
  form.Get<Label>("Label1").SetCaption("検索中...");  // 16 columns in all
  form.Get<Label>("Label2").SetCaption("");
  form.Show();
  app.DoEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the redraw interval
  form.Get<Label>("Label1").SetCaption("1... x");               // 13 columns
  app.DoEvents();
  app.MsgBox("E:\\A.BIN", forms::MsgBoxIcon::Critical, forms::MsgBoxButtons::OkOnly, "Tavrolin");
  EXPECT_EQ(errors.Text(),
            "\r1 / 2  検索中..."
            "\r1 / 2  1... x   "
            "\r             \r"
            "E:\\A.BIN\n");
}

// A stream read before the run shows its byte count on the line the run
// then takes over.
TEST(ConsoleBackend, ShowStatusDrawsALineOfItsOwnUntilAWindowHasOne) {
  CapturedStream errors;
  ConsoleBackend backend(errors.Stream(), StatusLine::Always, InterruptHandling::Leave,
                         SampleViews());
  Application app{backend};
  backend.ShowStatus("in: 4194304 bytes read");
  backend.ShowStatus("in: 4194304 bytes read");  // the same again: nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  backend.ShowStatus("in: 8388608 bytes read");
  backend.ClearStatusLine();
  Form form{app, forms::testing::ProgressDesign()};
  form.Show();
  backend.ShowStatus("-: 1 bytes read");  // the window's labels have the line now
  EXPECT_EQ(errors.Text(),
            "\rin: 4194304 bytes read\033[K"
            "\rin: 8388608 bytes read\033[K"
            "\r\033[K");
  form.Unload();

  CapturedStream quiet;  // no terminal: nothing drawn
  ConsoleBackend plain(quiet.Stream(), StatusLine::WhenTerminal, InterruptHandling::Leave);
  plain.ShowStatus("-: 1 bytes read");
  plain.ClearStatusLine();
  EXPECT_EQ(quiet.Text(), "");
}

// The batch window is shown before the run sets its pass counter: the
// design's placeholder "Label3" was drawn on the terminal first.
TEST(ConsoleBackend, TheStatusLineFirstShowsThePassCounterNotItsPlaceholder) {
  CapturedStream errors;
  ConsoleBackend backend(errors.Stream(), StatusLine::Always, InterruptHandling::Leave,
                         SampleViews());
  Application app{backend};
  Form form{app, BatchDesign()};
  form.Load();
  form.Get<Label>("Label1").SetCaption("");  // as the window's load handler does
  form.Get<Label>("Label2").SetCaption("");
  form.Show();
  // The caption changes after Show but before the first events step. Drawing inside Show would put
  // "\rLabel3\033[K" in front of the expected text.
  form.Get<Label>("Label3").SetCaption("1 / 2");
  app.DoEvents();
  EXPECT_EQ(errors.Text(), "\r1 / 2\033[K");
}

TEST(ConsoleBackend, WithoutATerminalOnlyMessagesAreWritten) {
  CapturedStream errors;  // a memory stream is no terminal
  ConsoleBackend backend(errors.Stream(), StatusLine::WhenTerminal, InterruptHandling::Leave,
                         SampleViews());
  Application app{backend};
  Form form{app, forms::testing::ProgressDesign()};
  form.Show();
  form.Get<Label>("Label1").SetCaption("1... Wav00001.WAV");
  app.DoEvents();
  EXPECT_FALSE(backend.MessageShown());
  app.MsgBox("ファイルアクセスエラーです。", forms::MsgBoxIcon::Critical,
             forms::MsgBoxButtons::OkOnly, "Tavrolin");
  form.Unload();
  EXPECT_EQ(errors.Text(), "ファイルアクセスエラーです。\n");
}

TEST(ConsoleBackend, CtrlCPressesTheStopButtonAtTheNextEventsStep) {
  // A null new action makes sigaction just report the current one, kept here to compare with the
  // handler left at the end.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  {
    // The inner scope destroys the back-end before SIGINT's handler is read again, so the last
    // check covers its destructor.
    CapturedStream errors;
    ConsoleBackend backend(errors.Stream(), StatusLine::Never, InterruptHandling::Catch,
                           SampleViews());
    Application app{backend};
    Form main{app, forms::testing::MainDesign()};  // has a close box: not a progress window
    Form progress{app, forms::testing::ProgressDesign()};
    int mainClicks = 0;
    bool abortRequested = false;
    // Both windows have a Command1, so the count shows that the press is matched by form as well
    // as by button name.
    main.Get<CommandButton>("Command1").OnClick = [&] { ++mainClicks; };
    progress.Get<CommandButton>("Command1").OnClick = [&] { abortRequested = true; };
    main.Show();
    progress.Show();

    // raise returns after the handler has run in this thread, so the flag can be checked at once,
    // without waiting.
    std::raise(SIGINT);
    EXPECT_FALSE(abortRequested);  // the handler only sets a flag
    EXPECT_TRUE(backend.Interrupted());
    app.DoEvents();
    EXPECT_TRUE(abortRequested);
    EXPECT_EQ(mainClicks, 0);

    abortRequested = false;
    app.DoEvents();  // one press, one click
    EXPECT_FALSE(abortRequested);
    // The click is used up, but Interrupted stays true, so a caller can still ask after the loop
    // whether Ctrl-C came.
    EXPECT_TRUE(backend.Interrupted());
    // The signal handler is shared by the whole process, so a second back-end that asks to catch
    // SIGINT is refused while the first is alive.
    EXPECT_THROW(ConsoleBackend(errors.Stream(), StatusLine::Never, InterruptHandling::Catch),
                 std::logic_error);
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tavrolin::console

// The command line's status line on a real console (Wine's, under a
// pseudo-terminal: tests/win32/console-line-test), read back from the screen
// buffer. A console that does not act on escapes showed "[K" after each line.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/console_backend.h"
#include "encoding/utf8.h"
#include "forms/forms.h"

namespace tavrolin::console {
namespace {

forms::FormDesign ProgressDesign() {
  forms::FormDesign design;
  design.name = "Form2";
  for (const char* name : {"Label1", "Label2"}) {
    forms::ControlDesign label;
    label.kind = forms::ControlKind::Label;
    label.name = name;
    design.controls.push_back(label);
  }
  forms::ControlDesign stop;
  stop.kind = forms::ControlKind::CommandButton;
  stop.name = "Command1";
  design.controls.push_back(stop);
  return design;
}

// The row of the screen buffer the cursor is on, without its trailing blanks.
std::string CursorRow() {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(console, &info);
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                              COORD{0, info.dwCursorPosition.Y}, &read);
  row.resize(read);
  while (!row.empty() && row.back() == L' ') row.pop_back();
  return encoding::WideToUtf8(row);
}

class ConsoleLine : public ::testing::TestWithParam<bool> {};

// With the escape mode refused (a console before Windows 10) and with it taken
// but not acted on (Wine's), the line is redrawn and cleared with blanks.
TEST_P(ConsoleLine, ShowsOnlyItsTextAndGoesAwayWhole) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  ASSERT_NE(GetConsoleMode(console, &mode), 0) << "stderr is no console: run under a terminal";
  const bool escapesOn = GetParam();
  SetConsoleMode(console, escapesOn ? (mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)
                                    : (mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}));
  std::fputs("\n", stderr);
  {
    ConsoleBackend backend(stderr, StatusLine::WhenTerminal, InterruptHandling::Leave,
                           {{"Form2", {"Label1", "Label2"}, "Command1", {}}});
    forms::Application app{backend};
    forms::Form form{app, ProgressDesign()};
    form.Load();
    form.Get<forms::Label>("Label1").SetCaption("1... Wav00001.WAV");
    form.Get<forms::Label>("Label2").SetCaption("12.5%");
    form.Show();
    app.DoEvents();
    EXPECT_EQ(CursorRow(), "1... Wav00001.WAV  12.5%");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the redraw interval
    form.Get<forms::Label>("Label1").SetCaption("2... Wav2.WAV");
    app.DoEvents();
    EXPECT_EQ(CursorRow(), "2... Wav2.WAV  12.5%");
    backend.ClearStatusLine();
    EXPECT_EQ(CursorRow(), "");
  }
  SetConsoleMode(console, mode);
}

// The byte count of a stream read before the run, as the command line shows it.
TEST(StreamLine, TheByteCountStandsOnTheConsoleAndGoesAway) {
  std::fputs("\n", stderr);
  ConsoleBackend backend(stderr, StatusLine::WhenTerminal, InterruptHandling::Leave);
  backend.ShowStatus("\\\\.\\pipe\\in: 4194304 bytes read");
  EXPECT_EQ(CursorRow(), "\\\\.\\pipe\\in: 4194304 bytes read");
  backend.ClearStatusLine();
  EXPECT_EQ(CursorRow(), "");
}

INSTANTIATE_TEST_SUITE_P(EscapeMode, ConsoleLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Taken") : std::string("Refused");
                         });

}  // namespace
}  // namespace tavrolin::console

// The menus, the help page, the home page and the about box.
#include "support/platform.h"
#include "ui_harness.h"

namespace tavrolin::ui::testing {
namespace {

using Lines = std::vector<std::string>;

// Goes through UserMenu, as a user's click does, so a disabled window can turn it away; calling
// the handler directly would pass that by.
void Menu(Form1& form, const char* name) { form.UserMenu(form.MenuNamed(name)); }

TEST(mnuHelp, OpensTheHelpPageOfTheProgramsFolderOnly) {
  if (::tavrolin::testing::kOnWindows) GTEST_SKIP() << "its paths are joined with '/'";
  struct Row {
    const char* label;
    const char* setUp;  // what stands in the program's folder and the current folder
    bool opened;
  };
  const Row rows[] = {
      {"present", "app", true},
      {"absent, though in the current folder", "cwd", false},
      {"a folder of that name", "folder", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    const std::string setUp = row.setUp;
    // At most one of the three applies in a row. The scratch folder is the program's folder, so a
    // page one level down in cwd must not be found.
    if (setUp == "app") h.scratch.WriteText("Tavrolin.html", "<html></html>");
    if (setUp == "cwd") h.scratch.WriteText("cwd/Tavrolin.html", "<html></html>");
    // A folder has the right name and exists, so a check for mere existence would accept it.
    if (setUp == "folder") h.scratch.MakeFolder("Tavrolin.html");
    Form1& form = h.Start();
    Menu(form, "mnuHelp");
    if (row.opened) {
      // The division binds tighter than the plus, so the path is joined first and then put behind
      // the words.
      EXPECT_EQ(h.backend.Lines(), (Lines{"shell open " + h.scratch / "Tavrolin.html"}));
      // ASSERT, because the next lines index the first request.
      ASSERT_EQ(h.backend.ShellRequests().size(), 1u);
      EXPECT_EQ(h.backend.ShellRequests()[0].directory, "");
      EXPECT_EQ(h.backend.ShellRequests()[0].show, 5);
    } else {
      EXPECT_EQ(h.backend.Lines(),
                (Lines{"msgbox [Critical OkOnly] Tavrolin: ヘルプファイルが見つかりません"}));
    }
  }
}

TEST(Menus, HomePageAndExit) {
  Harness h;
  Form1& form = h.Start();
  Menu(form, "mnuHome");
  Menu(form, "mnuEnd");
  EXPECT_EQ(h.backend.Lines(),
            (Lines{"shell open https://tavrolin.example/", "unload Form1", "end"}));
  EXPECT_TRUE(h.app.Ended());
}

TEST(Menus, NoneWorksWhileTheWindowIsDisabled) {
  Harness h;
  Form1& form = h.Start();
  form.SetEnabled(false);
  // Disabling the form writes a line of its own, which has to go before the transcript can be
  // expected empty.
  h.backend.ClearTranscript();
  for (const char* name :
       {"mnuHelp", "mnuHome", "mnuVer", "mnuThorough", "mnuReport", "mnuOpenResults", "mnuEnd"})
    Menu(form, name);
  // Even a message box would leave a line, so an empty transcript means that each click was
  // dropped without a word.
  EXPECT_EQ(h.backend.Transcript(), "");
}

// ---- The options menu

TEST(OptionsMenu, StartsUncheckedAndKeepsEachClickForTheNextRun) {
  Harness h;
  Form1& form = h.Start();
  EXPECT_FALSE(form.mnuThorough().Checked());
  EXPECT_FALSE(form.mnuReport().Checked());
  EXPECT_FALSE(form.mnuOpenResults().Checked());
  // The report item is clicked twice to show that a click toggles: 1 is saved first, then 0. Each
  // click changes the mark and saves it at once, not when the program ends.
  Menu(form, "mnuThorough");
  Menu(form, "mnuReport");
  Menu(form, "mnuReport");
  Menu(form, "mnuOpenResults");
  EXPECT_EQ(h.backend.Lines(),
            (Lines{"Form1.mnuThorough.Checked = True", "setting Options/Thorough = 1",
                   "Form1.mnuReport.Checked = True", "setting Options/Report = 1",
                   "Form1.mnuReport.Checked = False", "setting Options/Report = 0",
                   "Form1.mnuOpenResults.Checked = True", "setting Options/OpenResults = 1"}));

  // The next start, on the same settings, shows the marks the last one left.
  form.Unload();
  // From here on form refers to a destroyed object, so the second start gets a name of its own.
  // The harness and its backend stay, and with them the saved settings.
  h.form1.reset();
  Form1& again = h.Start();
  EXPECT_TRUE(again.mnuThorough().Checked());
  EXPECT_FALSE(again.mnuReport().Checked());
  EXPECT_TRUE(again.mnuOpenResults().Checked());
}

TEST(OptionsMenu, EachRunGetsTheMarksAsTheyStandAtItsStart) {
  struct Row {
    const char* label;
    const char* thorough;  // the saved value; nullptr: never saved
    const char* report;
    runs::RunChoices expected;
    // Null unless a row gives it, so the shorter rows leave this setting unsaved.
    const char* openResults = nullptr;
  };
  const Row rows[] = {
      {"never saved: the plain run", nullptr, nullptr, {false, false}},
      {"both saved off", "0", "0", {false, false}},
      {"thorough only", "1", "0", {true, false}},
      {"report only", nullptr, "1", {false, true}},
      {"both", "1", "1", {true, true}},
      {"open the results only", nullptr, nullptr, {false, false, true}, "1"},
      {"all three", "1", "1", {true, true, true}, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    // Saved before Start, which is when the marks are read. A null is skipped rather than saved as
    // empty text, which keeps "never saved" apart from "0".
    if (row.thorough) h.backend.SetSetting("Options", "Thorough", row.thorough);
    if (row.report) h.backend.SetSetting("Options", "Report", row.report);
    if (row.openResults) h.backend.SetSetting("Options", "OpenResults", row.openResults);
    const std::string target = h.scratch.Write("game.dat", Concat({Filler(24), Wave(100)}));
    // With Files=0 the settings run has no file to scan, yet it still goes far enough to hand the
    // choices to its window.
    const std::string ini = h.scratch.WriteText("disc.ini", "[Tavrolin]\r\nFiles=0\r\n");
    Form1& form = h.Start();
    form.Text1(0).SetText(ini);
    form.Text1(1).SetText(target);
    form.Text2().SetText(h.scratch.MakeFolder("out"));
    form.UserClick(form.Command1());
    // Read after the run has unloaded its window; the form object stays and keeps the choices it
    // was given.
    EXPECT_EQ(form.Form3().Choices(), row.expected);
    // A second run from the same start, now in search mode, so both run windows are shown to get
    // the same marks.
    form.UserClick(form.Option1(1));
    form.UserClick(form.Command1());
    EXPECT_EQ(form.Form2().Choices(), row.expected);
    // Reading the marks writes nothing: only a click does.
    EXPECT_EQ(h.Lines({"setting "}), Lines{});
  }
}

// A wave whose "fmt " comes after a LIST chunk: the plain run's 15-byte
// test never sees it.
Bytes ListBeforeFormat() {
  namespace t = ::tavrolin::testing;
  // Bytes 8 to 14 read "WAVELIS" here where a plain wave has "WAVEfmt". The chunks take 12, 24 and
  // 108 bytes, so the RIFF size is 4 + 144 = 148 and the whole wave 156 bytes.
  return t::RiffForm(
      "RIFF", "WAVE",
      {t::Chunk("LIST", t::Text("INFO")), t::Chunk("fmt ", t::FmtBody(1, 1, 8000, 8)),
       t::Chunk("data", t::Audio(100))});
}

TEST(OptionsMenu, TheThoroughItemFindsWhatThePlainRunPassesOver) {
  for (const bool thorough : {false, true}) {
    SCOPED_TRACE(thorough ? "checked" : "unchecked");
    Harness h;
    // The unchecked pass saves nothing, so it also covers a first start without any settings.
    if (thorough) h.backend.SetSetting("Options", "Thorough", "1");
    const Bytes hidden = ListBeforeFormat();
    const std::string target =
        h.scratch.Write("game.dat", Concat({Filler(24), hidden, Filler(40)}));
    const std::string out = h.scratch.MakeFolder("out");
    Form1& form = h.Start();
    form.UserClick(form.Option1(1));
    form.Text1(1).SetText(target);
    form.Text2().SetText(out);
    form.UserClick(form.Command1());
    if (thorough) {
      // Compared whole, so the LIST chunk in front must be copied with the rest.
      EXPECT_EQ(ReadBytes(out + "/Wav00001.WAV"), hidden);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out + "/Wav00001.WAV"));
    }
  }
}

// The about box's image as seen inside its modal loop.
struct AboutSeen {
  // A copy, since the box is closed and unloaded before the test looks at it.
  forms::Image picture;
  forms::Twips left = 0, top = 0, width = 0, height = 0;
};

// Opens the about box, notes its picture and place, and then runs click, which has to close the
// box. The menu call returns only after that, so the script is queued first and may hold
// references to the locals here.
AboutSeen ShowAbout(Harness& h, Form1& form, const std::function<void(frmAbout&)>& click) {
  AboutSeen seen;
  h.backend.Script([&] {
    frmAbout& about = form.frmAbout();
    seen = {about.Picture(), about.Left(), about.Top(), about.Width(), about.Height()};
    click(about);
  });
  Menu(form, "mnuVer");
  return seen;
}

TEST(frmAbout, GradientFromBlackToPureBlueAtEveryShowing) {
  Harness h;
  Form1& form = h.Start();
  const auto closeIt = [](frmAbout& about) { about.UserClickBackground(); };
  const AboutSeen first = ShowAbout(h, form, closeIt);
  const AboutSeen second = ShowAbout(h, form, closeIt);

  const forms::Image& image = first.picture;
  // 3495 / 15 is 233 and 2175 / 15 is 145, in pixels. ASSERT, since the loops and the last-row
  // check below index by these sizes.
  ASSERT_EQ(image.width, 3495 / 15);
  ASSERT_EQ(image.height, 2175 / 15);
  // Below any blue value, so the first row passes whatever it holds; its exact colour is checked
  // after the loop.
  int previousBlue = -1;
  for (int y = 0; y < image.height; ++y) {
    const forms::Rgb left = image.At(0, y);
    EXPECT_EQ(left.r, 0);
    EXPECT_EQ(left.g, 0);
    // Neighbouring rows may share a blue, but it must not fall on the way down.
    EXPECT_GE(left.b, previousBlue) << "row " << y;
    previousBlue = left.b;
    for (int x = 1; x < image.width; ++x) {
      if (!(image.At(x, y) == left)) {
        ADD_FAILURE() << "row " << y << " is not one colour at x " << x;
        // One failure a row is enough; without the break a wrong row could report up to 232.
        break;
      }
    }
  }
  EXPECT_EQ(image.At(0, 0), (forms::Rgb{0, 0, 0}));
  EXPECT_EQ(image.At(0, image.height - 1), (forms::Rgb{0, 0, 255}));

  // The box was unloaded between the two showings, so the picture has to be drawn again and come
  // out the same.
  EXPECT_EQ(second.picture.pixels, first.picture.pixels);
  for (const AboutSeen* seen : {&first, &second}) {
    EXPECT_EQ(seen->left, (h.app.ScreenWidth() - seen->width) / 2);
    EXPECT_EQ(seen->top, (h.app.ScreenHeight() - seen->height) / 2);
  }
  EXPECT_FALSE(form.frmAbout().Loaded());
}

TEST(frmAbout, ClicksCloseItAndOnlyTheAddressStartsAMail) {
  struct Row {
    const char* label;
    std::function<void(frmAbout&)> click;
    Lines shell;
  };
  // Each of these ways closes the box. The mail caption, Label1(3), starts no mail; only the
  // address in lblID does.
  const Row rows[] = {
      {"background", [](frmAbout& about) { about.UserClickBackground(); }, {}},
      {"the title", [](frmAbout& about) { about.UserClick(about.Label1(0)); }, {}},
      {"作者へのメール", [](frmAbout& about) { about.UserClick(about.Label1(3)); }, {}},
      {"the address",
       [](frmAbout& about) { about.UserClick(about.lblID()); },
       {"shell open mailto:support@tavrolin.example"}},
      {"the close box", [](frmAbout& about) { about.UserClose(); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    ShowAbout(h, form, row.click);
    EXPECT_EQ(h.Lines({"shell "}), row.shell);
    // Nothing beginning with "modal " is expected, so the box must have been shown once and
    // unloaded once, with no further line about its loop.
    EXPECT_EQ(h.Lines({"show ", "unload ", "modal "}),
              (Lines{"show frmAbout modal", "unload frmAbout"}));
    // Closing the about box must leave the main window, and so the program, alone.
    EXPECT_TRUE(form.Loaded());
  }
}

// With no browser or mail program the desktop opens nothing: each of the
// three links said nothing at all.
TEST(Menus, APageThatCannotBeOpenedIsNamedInAMessage) {
  struct Row {
    const char* label;
    std::function<void(Harness&, Form1&)> open;
    // Empty for the help page, whose path is known only once the row has its scratch folder.
    std::string page;
  };
  const Row rows[] = {
      {"help", [](Harness&, Form1& form) { Menu(form, "mnuHelp"); }, ""},
      {"home page", [](Harness&, Form1& form) { Menu(form, "mnuHome"); },
       "https://tavrolin.example/"},
      {"mail",
       [](Harness& h, Form1& form) {
         ShowAbout(h, form, [](frmAbout& about) { about.UserClick(about.lblID()); });
       },
       "mailto:support@tavrolin.example"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    // The page must exist, or the help menu would report a missing file and never try to open it.
    h.scratch.WriteText("Tavrolin.html", "<html></html>");
    // Joined by the file system, so the expected path has the platform's own separator and this
    // test can run on Windows too.
    const std::string help = h.fs.Join(h.scratch.Path(), "Tavrolin.html");
    Form1& form = h.Start();
    h.backend.SetShellExecuteResult(2);  // SE_ERR_FNF: nothing took it
    row.open(h, form);
    const std::string page = row.page.empty() ? help : row.page;
    // Only message lines are compared, because the mail row also shows and unloads the about box.
    // A single line means that the failure is reported once, with the full address or path in it.
    EXPECT_EQ(h.Lines({"msgbox"}),
              (Lines{"msgbox [Critical OkOnly] Tavrolin: " + page + "\\r\\nを開けませんでした。"}));
  }
}

}  // namespace
}  // namespace tavrolin::ui::testing

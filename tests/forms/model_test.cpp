// The forms model on the headless back-end: focus, option buttons, text
// boxes, drops, load and unload, drawing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "sample_forms.h"

namespace tavrolin::forms {
namespace {

using headless::HeadlessBackend;
using testing::AboutDesign;
using testing::MainDesign;
using testing::ProgressDesign;

// A main window whose handlers note themselves in the transcript.
class MainFixture : public ::testing::Test {
 protected:
  // The handlers are attached while the form is still unloaded, so each test's own Show or Load is
  // the first thing that can raise them.
  MainFixture() {
    for (int index : {0, 1}) {
      // The index is captured by value because the loop variable is gone by the time the handler
      // runs.
      form.Get<OptionButton>("Option1", index).OnClick = [this, index] {
        backend.Note("Option1_Click " + std::to_string(index));
        // Both buttons' handlers read button 0, whichever was clicked, so the two frames always
        // end up opposite. A click on button 1 finds button 0 already False, which hides Frame2(0)
        // and shows Frame2(1). This relies on the model updating both values before it raises the
        // click.
        const bool settingsMode = form.Get<OptionButton>("Option1", 0).Value();
        form.Get<Frame>("Frame2", 0).SetVisible(settingsMode);
        form.Get<Frame>("Frame2", 1).SetVisible(!settingsMode);
      };
      form.Get<TextBox>("Text1", index).OnLostFocus = [this, index] {
        backend.Note("Text1_LostFocus " + std::to_string(index));
        TextBox& box = form.Get<TextBox>("Text1", index);
        // Blanks are trimmed at both ends. For "  a.ini  " the first non-blank is at 2 and the
        // last at 6, so substr takes 6 - 2 + 1 = 5 characters. A box of blanks alone gives npos,
        // which substr would answer with an exception, hence the separate empty case.
        const auto first = box.Text().find_first_not_of(' ');
        box.SetText(first == std::string::npos
                        ? ""
                        : box.Text().substr(first, box.Text().find_last_not_of(' ') - first + 1));
      };
    }
    // The text is noted as it stands at the moment of the click, which shows whether the
    // lost-focus handler ran before or after.
    form.Get<CommandButton>("Command1").OnClick = [this] {
      backend.Note("Command1_Click sees [" + form.Get<TextBox>("Text1", 0).Text() + "]");
    };
  }

  // The order of these three matters: the application is built on the back-end and the form on the
  // application, and they are destroyed in reverse.
  HeadlessBackend backend;
  Application app{backend};
  Form form{app, MainDesign()};
};

// Every back-end asks the model which kinds take the focus.
TEST(Control, KindsThatTakeTheFocus) {
  const std::pair<ControlKind, bool> kinds[] = {
      {ControlKind::Label, false},  {ControlKind::CommandButton, true},
      {ControlKind::TextBox, true}, {ControlKind::OptionButton, true},
      {ControlKind::Frame, false},
  };
  for (const auto& [kind, takes] : kinds) {
    EXPECT_EQ(Control::TakesFocus(kind), takes) << static_cast<int>(kind);
  }
}

// Arrows go by where the buttons stand, not by the design's order, and stay
// inside their container among the buttons that can take the focus.
TEST(Control, ArrowsStepThroughTheOptionGroupInReadingOrder) {
  FormDesign design;
  design.name = "Grid";
  const auto option = [](int index, std::string container, Twips left, Twips top) {
    ControlDesign control =
        testing::Control(ControlKind::OptionButton, "Option", index, std::move(container), index);
    control.geometry = Geometry{left, top, 500, 270};
    return control;
  };
  // By top and then left, the reading order of the enabled buttons outside the frame is 1, 3, 2,
  // 0. The indexes are shuffled against the positions so that a step by design order would give
  // other answers.
  design.controls = {
      testing::Control(ControlKind::Frame, "Box", -1, "", -1),
      option(0, "", 600, 500),  // second row, right
      option(1, "", 0, 0),      // first row, left
      option(2, "", 0, 500),    // second row, left
      option(3, "", 600, 0),    // first row, right
      option(4, "", 900, 900),  // disabled below
      option(5, "Box", 0, 0),   // alone in its frame
  };
  // Position 5 is button 4, since the frame takes position 0. Left enabled, it would stand last at
  // 900,900 and the wrap from button 0 would land on it.
  design.controls[5].enabled = false;
  HeadlessBackend backend;
  Application app{backend};
  Form form{app, design};
  form.Load();
  // A Control pointer lets the rows hold nullptr, the answer when there is no other button to go
  // to.
  const auto at = [&](int index) -> Control* { return &form.ControlNamed("Option", index); };
  struct Row {
    const char* label;
    int from;
    int step;
    Control* to;
  } rows[] = {
      {"along the first row", 1, 1, at(3)},
      {"from a row's end to the next row's start", 3, 1, at(2)},
      {"past the last, round to the first", 0, 1, at(1)},
      {"back from the first, round to the last", 1, -1, at(0)},
      {"back along the second row", 0, -1, at(2)},
      {"a button alone in its frame stays", 5, 1, nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OptionAfterArrow(*at(row.from), row.step), row.to) << row.label;
  }
}

// A single Show sets off a chain: the focus goes to the first option button, the focus selects it,
// the selection raises its click, and the click's handler sets the frames. The transcript fixes
// that order, with the show line ahead of the focus.
TEST_F(MainFixture, OpensInFirstModeBecauseTheFirstOptionInTabOrderTakesTheFocus) {
  form.Show();
  EXPECT_EQ(backend.Transcript(),
            "load Form1\n"
            "show Form1 modeless\n"
            "Form1.Focus = Option1(0)\n"
            "Form1.Option1(0).Value = True\n"
            "Option1_Click 0\n"
            "Form1.Frame2(0).Visible = True\n"
            "Form1.Frame2(1).Visible = False\n");

  backend.ClearTranscript();
  form.UserClick(form.Get<OptionButton>("Option1", 0));  // already selected: nothing happens
  // The old button turns False before the new one turns True, and the click comes after both. It
  // is raised once, although both the focus and the mouse click could have caused it.
  form.UserClick(form.Get<OptionButton>("Option1", 1));  // focus selects it; the click adds nothing
  EXPECT_EQ(backend.Transcript(),
            "Form1.Focus = Option1(1)\n"
            "Form1.Option1(0).Value = False\n"
            "Form1.Option1(1).Value = True\n"
            "Option1_Click 1\n"
            "Form1.Frame2(0).Visible = False\n"
            "Form1.Frame2(1).Visible = True\n");
}

// The first focus belongs to the load, not to each Show. A second Show on a form already showing
// must leave the focus where the user put it and tell the back-end nothing.
TEST_F(MainFixture, ShowingAgainGivesNoSecondFirstFocus) {
  form.Show();
  form.UserFocus(form.Get<TextBox>("Text1", 0));
  backend.ClearTranscript();
  form.Show();
  EXPECT_EQ(form.ActiveControl(), &form.Get<TextBox>("Text1", 0));
  EXPECT_EQ(backend.Transcript(), "");
}

TEST_F(MainFixture, BoxBeingLeftLosesFocusBeforeTheButtonClickIsHandled) {
  form.Show();
  TextBox& box = form.Get<TextBox>("Text1", 0);
  form.UserFocus(box);
  box.SetTextFromUser("  a.ini  ", 9);  // the user's typing is not echoed
  backend.ClearTranscript();
  // The click first moves the focus to the button, which runs the box's lost-focus handler, and
  // only then raises the button's own click. In the other order the click would see the text with
  // its blanks.
  form.UserClick(form.Get<CommandButton>("Command1"));
  EXPECT_EQ(backend.Transcript(),
            "Form1.Focus = Command1\n"
            "Text1_LostFocus 0\n"
            "Form1.Text1(0).Text = a.ini\n"
            "Command1_Click sees [a.ini]\n");
}

TEST_F(MainFixture, UserActionsAreIgnoredWhereARealWindowTakesNoInput) {
  struct Case {
    const char* label;
    std::function<void(Form&)> arrange;
  };
  const Case cases[] = {
      {"form disabled", [](Form& f) { f.SetEnabled(false); }},
      {"button disabled", [](Form& f) { f.Get<CommandButton>("Command1").SetEnabled(false); }},
      {"button hidden", [](Form& f) { f.Get<CommandButton>("Command1").SetVisible(false); }},
  };
  for (const Case& c : cases) {
    // Each case gets its own back-end, application and window, so a form or button disabled by one
    // row cannot make the next row pass.
    HeadlessBackend quiet;
    Application quietApp{quiet};
    Form window{quietApp, MainDesign()};
    int clicks = 0;
    window.Get<CommandButton>("Command1").OnClick = [&] { ++clicks; };
    window.Show();
    c.arrange(window);
    window.UserClick(window.Get<CommandButton>("Command1"));
    EXPECT_EQ(clicks, 0) << c.label;
    // A refused click must not move the focus either, since that would run the lost-focus handler
    // of the box being left.
    EXPECT_NE(window.ActiveControl(), &window.Get<CommandButton>("Command1")) << c.label;
  }

  // A box inside a hidden frame neither takes the focus nor a drop.
  form.Show();
  // Text1(1) stands in Frame2(1), which the first focus has just hidden through the click of
  // Option1(0). The box itself was never hidden, so the model has to look at its container as
  // well.
  TextBox& hiddenBox = form.Get<TextBox>("Text1", 1);
  int drops = 0;
  // The handler is attached so that a drop let through would be counted.
  hiddenBox.OnDrop = [&](const DataObject&) { ++drops; };
  form.UserFocus(hiddenBox);
  form.UserDrop(hiddenBox, DataObject{{DataObject::kFileListFormat}, {"C:\\a.bin"}});
  EXPECT_NE(form.ActiveControl(), &hiddenBox);
  EXPECT_EQ(drops, 0);
}

TEST_F(MainFixture, FirstFocusSkipsControlsThatCannotTakeIt) {
  form.Get<OptionButton>("Option1", 0).SetEnabled(false);  // not loaded: no line
  EXPECT_EQ(backend.Transcript(), "");
  form.Show();
  // With Option1(0) disabled the focus goes to the text box, not to the other option button.
  EXPECT_EQ(form.ActiveControl(), &form.Get<TextBox>("Text1", 0));
  // It is the focus that selects an option button, so one that is skipped stays False.
  EXPECT_FALSE(form.Get<OptionButton>("Option1", 0).Value());
}

TEST_F(MainFixture, MaxLengthCountsCharactersAndCutsTextTheProgramSets) {
  struct Case {
    const char* label;
    TextBox& box;
    std::string text;
    std::string kept;
    int caretAtEnd;  // SelStart 256 clamps to the length in characters
  };
  // The rows hold references to the form's own boxes, so the drive box is used twice and each
  // SetText must replace what the row before left there. The form is never loaded here: the limit
  // holds without a window.
  TextBox& drive = form.Get<TextBox>("TxtDrv");
  TextBox& path = form.Get<TextBox>("Text1", 0);
  // Three characters and 297 more make 300. All are ASCII, so cutting the expected text by bytes
  // at 250 is the same as cutting it by characters.
  const std::string longPath = "C:\\" + std::string(297, 'x');
  const Case cases[] = {
      {"two-character drive box keeps two", drive, "Q:\\", "Q:", 2},
      {"Japanese counts by character, not byte", drive, "設定ファイル", "設定", 2},
      {"300-character path cut to 250", path, longPath, longPath.substr(0, 250), 250},
      {"short text unchanged", path, "a.ini", "a.ini", 5},
  };
  for (const Case& c : cases) {
    c.box.SetText(c.text);
    EXPECT_EQ(c.box.Text(), c.kept) << c.label;
    // Setting the text puts the caret back at 0, even when the previous row left it at the end of
    // the same box.
    EXPECT_EQ(c.box.SelStart(), 0) << c.label;
    c.box.SetSelStart(256);
    EXPECT_EQ(c.box.SelStart(), c.caretAtEnd) << c.label;
  }
}

TEST_F(MainFixture, TypedCharactersPassTheKeyFilterAndTheLimit) {
  form.Show();
  TextBox& drive = form.Get<TextBox>("TxtDrv");
  // The handler gets the key by reference and drops a character by setting it to 0. Codes below 32
  // are let through so that Backspace still works.
  drive.OnKeyPress = [](std::int16_t& key) {
    const bool letter = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
    if (!letter && key != ':' && key >= 32) key = 0;
  };
  std::string returned;
  // TypeCharacter returns the key as the filter left it, not whether it was inserted: '1' gives 0,
  // while 'x' gives 120 although the two-character box has no room for it.
  for (char typed : std::string("1e:x"))
    returned += std::to_string(drive.TypeCharacter(typed)) + " ";
  EXPECT_EQ(returned, "0 101 58 120 ");  // 'x' passes the filter, but the box is full
  EXPECT_EQ(drive.Text(), "e:");
  EXPECT_EQ(drive.SelStart(), 2);

  // With the caret at 1 in "e:", Backspace removes the 'e' and moves the caret to 0. That makes
  // room for 'F', which goes in before the colon and leaves the caret at 1 again.
  drive.SetSelStart(1);
  drive.TypeCharacter(8);  // Backspace deletes before the caret
  EXPECT_EQ(drive.Text(), ":");
  drive.TypeCharacter('F');
  EXPECT_EQ(drive.Text(), "F:");
  EXPECT_EQ(drive.SelStart(), 1);

  TextBox& path = form.Get<TextBox>("Text1", 0);
  path.SetText("ab");
  // The caret stands between 'a' and 'b', and each typed character moves it on by one, so the two
  // come out in the order typed.
  path.SetSelStart(1);
  path.TypeCharacter(
      static_cast<std::int16_t>(0x3042));  // あ, a code above 0x7FFF reads as unsigned
  // As a signed 16-bit value 0xFF21 is -223, so the model has to widen it as unsigned to get the
  // character back.
  path.TypeCharacter(static_cast<std::int16_t>(0xFF21));  // Ａ
  EXPECT_EQ(path.Text(), "aあＡb");
  EXPECT_EQ(form.ActiveControl(), &path);  // typing into it gave it the focus
}

TEST(DataObject, FileListItemsCountFromOne) {
  // The tests ask for 15 as a plain number, which also pins the value of kFileListFormat.
  const DataObject drop{{1, DataObject::kFileListFormat}, {"C:\\first.bin", "C:\\second.bin"}};
  EXPECT_TRUE(drop.GetFormat(15));
  // The outer parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_FALSE((DataObject{{1}, {}}.GetFormat(15)));
  EXPECT_EQ(drop.Files(1), "C:\\first.bin");
  EXPECT_EQ(drop.Files(2), "C:\\second.bin");
  // Index 0 and an index one past the count both throw.
  EXPECT_THROW(drop.Files(0), std::out_of_range);
  EXPECT_THROW(drop.Files(3), std::out_of_range);
}

TEST_F(MainFixture, DropsReachOnlyBoxesInManualDropModeWithAHandler) {
  form.Show();
  std::string dropped;
  for (TextBox* box : {&form.Get<TextBox>("Text1", 0), &form.Get<TextBox>("TxtDrv")}) {
    // The box pointer is captured by value because it changes with each turn of the loop. TxtDrv
    // gets a handler too, so only its drop mode can be what keeps the drop away.
    box->OnDrop = [&dropped, box](const DataObject& data) {
      dropped += box->QualifiedName() + "<" + data.Files(1) + ">";
    };
    form.UserDrop(*box, DataObject{{DataObject::kFileListFormat}, {"C:\\a.bin", "C:\\b.bin"}});
  }
  EXPECT_EQ(dropped, "Text1(0)<C:\\a.bin>");  // TxtDrv takes no drops
}

// Changes one property of each sort, on the form and on its controls, and checks that Unload puts
// all of them back to the design. Handlers are not part of the design and stay attached, which is
// why OnLoad counts to 2.
TEST_F(MainFixture, UnloadRestoresDesignValuesAndTheNextShowLoadsAfresh) {
  int loads = 0;
  form.OnLoad = [&] { ++loads; };
  form.Show();
  form.SetCaption("changed");
  form.Move(10, 20);
  form.SetEnabled(false);
  form.SetEnabled(true);
  form.Get<TextBox>("Text1", 0).SetText("x.ini");
  form.Get<TextBox>("Text1", 0).SetSelStart(3);
  form.Get<Label>("Label1", 2).SetCaption("other");
  form.Get<CommandButton>("Command1").SetEnabled(false);
  form.Get<CommandButton>("Command1").SetToolTipText("tip");
  form.Get<CommandButton>("Command1").Move(1, 2, 3, 4);
  ASSERT_TRUE(form.Get<OptionButton>("Option1", 0).Value());

  form.Unload();
  EXPECT_FALSE(form.Loaded());
  EXPECT_EQ(app.LoadedForms().size(), 0u);
  EXPECT_EQ(form.ActiveControl(), nullptr);
  EXPECT_EQ(form.Caption(), "Tavrolin");
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Get<TextBox>("Text1", 0).Text(), "");
  EXPECT_EQ(form.Get<TextBox>("Text1", 0).SelStart(), 0);
  EXPECT_EQ(form.Get<Label>("Label1", 2).Caption(), "出力先フォルダ");
  EXPECT_TRUE(form.Get<CommandButton>("Command1").Enabled());
  EXPECT_EQ(form.Get<CommandButton>("Command1").ToolTipText(), "");
  EXPECT_EQ(form.Get<CommandButton>("Command1").GetGeometry(), (Geometry{120, 120, 1000, 270}));
  // These two were changed by the first focus during Show, not by the test itself, and they must
  // go back as well.
  EXPECT_FALSE(form.Get<OptionButton>("Option1", 0).Value());
  EXPECT_TRUE(form.Get<Frame>("Frame2", 1).Visible());

  backend.ClearTranscript();
  form.Get<Label>("Label1", 2).SetCaption("while unloaded");  // told to nobody
  form.Show();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(form.Get<Label>("Label1", 2).Caption(), "while unloaded");
  EXPECT_EQ(backend.Lines().at(0), "load Form1");
  EXPECT_EQ(backend.Lines().at(2), "Form1.Focus = Option1(0)");  // the first-show focus again
}

TEST(FormDesign, MistakesInTheDesignAreRefusedAtConstruction) {
  HeadlessBackend backend;
  Application app{backend};
  struct Case {
    const char* label;
    std::function<void(FormDesign&)> spoil;
  };
  // The rows reach controls and menus by their position in MainDesign, so reordering that design
  // changes what a row spoils. In the frame row, position 2 has to be Frame2(1) itself.
  const Case cases[] = {
      {"container that does not exist",
       [](FormDesign& d) { d.controls[3].container = "Frame9(1)"; }},
      {"container that is not a frame",
       [](FormDesign& d) { d.controls[3].container = "Label1(2)"; }},
      {"two controls of one name and index", [](FormDesign& d) { d.controls[0].index = 0; }},
      {"frame inside itself", [](FormDesign& d) { d.controls[2].container = "Frame2(1)"; }},
      {"menu under a missing parent", [](FormDesign& d) { d.menus[1].parent = "mnuNone"; }},
  };
  for (const Case& c : cases) {
    // A new copy for each row, so that exactly one mistake is present at a time.
    FormDesign design = MainDesign();
    c.spoil(design);
    EXPECT_ANY_THROW(Form(app, design)) << c.label;
  }
  // The unspoilt design is accepted by the same application after all the refusals, so it is the
  // mistakes that make the constructor throw.
  Form form{app, MainDesign()};
  EXPECT_THROW(form.ControlNamed("Text1"), std::out_of_range);  // an array needs its index
  EXPECT_EQ(form.Get<TextBox>("Text1", 1).Container(), &form.ControlNamed("Frame2", 1));
}

TEST(Form, CentredWithItsOuterSize) {
  HeadlessBackend backend;
  Application app{backend};
  Form form{app, ProgressDesign()};
  // Centring in OnLoad moves the window after it is loaded, so the move is the second line of the
  // transcript.
  form.OnLoad = [&] { testing::Centre(form); };
  form.Show();
  // The outer size is the client size plus 90 twips across and 390 down. On a 1024 by 768 screen
  // at 15 twips a pixel, left is (15360 - 4410) / 2 = 5475 and top is (11520 - 1800) / 2 = 4860.
  EXPECT_EQ(form.Width(), 4320 + 90);
  EXPECT_EQ(form.Height(), 1410 + 390);
  EXPECT_EQ(form.Left(), (1024 * 15 - 4410) / 2);
  EXPECT_EQ(form.Top(), (768 * 15 - 1800) / 2);
  EXPECT_EQ(backend.Lines().at(1), "Form2.Move 5475 4860");
}

TEST(Form, MenusOfADisabledWindowAndSeparatorsDoNothing) {
  HeadlessBackend backend;
  Application app{backend};
  Form form{app, MainDesign()};
  std::string clicked;
  // All three items get a handler, so a missing name in the result means the model held the click
  // back. The separator is tried while the window is enabled and mnuEnd after it is disabled.
  for (const char* name : {"mnuEnd", "Sepa1", "mnuVer"}) {
    form.MenuNamed(name).OnClick = [&clicked, name] { clicked += std::string(name) + " "; };
  }
  form.Show();
  form.UserMenu(form.MenuNamed("Sepa1"));
  form.UserMenu(form.MenuNamed("mnuVer"));
  form.SetEnabled(false);
  form.UserMenu(form.MenuNamed("mnuEnd"));
  EXPECT_EQ(clicked, "mnuVer ");
  // An assertion that stops the test, since the next line reads the second menu.
  ASSERT_EQ(form.MenuBar().size(), 2u);
  EXPECT_EQ(form.MenuBar()[1]->Items().size(), 3u);
}

// Band i of 2 units over a scale of 512 on a client area of 145 pixel rows.
TEST(Form, GradientBandsCoverTheImageWithoutGapsBlackAtTopBlueAtBottom) {
  HeadlessBackend backend;
  Application app{backend};
  Form about{app, AboutDesign()};
  about.OnLoad = [&] {
    about.SetAutoRedraw(true);
    about.SetDrawStyle(6);
    about.SetDrawWidth(2);
    about.SetScaleMode(3);
    // 512 units over 145 rows is about 3.5 units a row, so band edges mostly fall inside a row,
    // where careless rounding would leave one unpainted. The last band, i = 255, runs from 510 to
    // 512 and ends exactly at the scale's edge.
    about.SetScaleHeight(512);
    for (int i = 0; i <= 255; ++i) {
      about.FillBox(0, 2 * i, about.ScaleWidth(), 2 * i + 2,
                    Rgb{0, 0, static_cast<std::uint8_t>(i)});
    }
  };
  about.Show();
  const Image& image = about.Picture();
  ASSERT_EQ(image.width, 3495 / 15);
  ASSERT_EQ(image.height, 2175 / 15);
  EXPECT_EQ(image.At(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(image.At(image.width - 1, image.height - 1), (Rgb{0, 0, 255}));
  // Starts below 0 so that the black first row passes the comparison. Neighbouring rows may share
  // a blue, so the check is for not falling rather than for rising.
  int previousBlue = -1;
  for (int y = 0; y < image.height; ++y) {
    const Rgb rowColour = image.At(0, y);
    EXPECT_EQ(rowColour.r + rowColour.g, 0) << "row " << y << " left unpainted";
    EXPECT_GE(rowColour.b, previousBlue) << "row " << y;
    previousBlue = rowColour.b;
    // Stops at the first pixel that differs from its row's start, instead of reporting each one.
    for (int x = 1; x < image.width; ++x) ASSERT_EQ(image.At(x, y), rowColour) << x << "," << y;
  }
  // 256 boxes are drawn, but the back-end hears of the picture once.
  const auto pictureLines =
      std::count(backend.Lines().begin(), backend.Lines().end(), "frmAbout.Picture");
  EXPECT_EQ(pictureLines, 1);

  about.Unload();
  EXPECT_EQ(about.Picture().pixels.size(), 0u);
  EXPECT_EQ(about.ScaleHeight(), 2175);  // back to twips
}

TEST(Application, EndUnloadsEveryFormAndStopsTheBackEnd) {
  HeadlessBackend backend;
  Application app{backend};
  Form main{app, MainDesign()};
  Form progress{app, ProgressDesign()};
  main.Show();
  progress.Show();
  backend.ClearTranscript();
  app.End();
  EXPECT_TRUE(app.Ended());
  EXPECT_EQ(app.LoadedForms().size(), 0u);
  // Forms are unloaded in the reverse of the order they were shown, and the back-end is stopped
  // after the last of them.
  EXPECT_EQ(backend.Transcript(), "unload Form2\nunload Form1\nend\n");
  main.Show();  // code after End runs on in C++; the program's windows do not
  EXPECT_FALSE(main.Loaded());
}

}  // namespace
}  // namespace tavrolin::forms

// The input boxes: trimming on focus loss, drops and the drive box's key filter.
#include "ui_harness.h"

namespace tavrolin::ui::testing {
namespace {

// Turns a row's box name into the control. Any name other than the first three gives Text2, so a
// new row has to spell its name exactly or it will test the output box.
forms::TextBox& Box(Form1& form, const std::string& name) {
  if (name == "Text1(0)") return form.Text1(0);
  if (name == "Text1(1)") return form.Text1(1);
  if (name == "TxtDrv") return form.TxtDrv();
  return form.Text2();
}

// Shows the panel that holds the box.
void Reach(Form1& form, const std::string& name) {
  // Only the target file's box needs the other mode. The rest can be reached in the mode the
  // window opens in.
  if (name == "Text1(1)") form.UserClick(form.Option1(1));
}

TEST(LostFocus, TrimsAsciiSpacesOfEveryBox) {
  struct Row {
    const char* label;
    const char* box;
    const char* typed;
    const char* after;
  };
  // Only the ASCII space is trimmed, and only at the ends: the blank inside "C:\a b" stays, as do
  // tabs and the ideographic space.
  const Row rows[] = {
      {"settings file", "Text1(0)", "  C:\\a b\\c.ini  ", "C:\\a b\\c.ini"},
      {"target file", "Text1(1)", " x.bin", "x.bin"},
      {"output folder", "Text2", "D:\\out   ", "D:\\out"},
      {"drive", "TxtDrv", " Q", "Q"},
      {"only spaces", "Text2", "     ", ""},
      {"tabs are no spaces", "Text1(0)", "\ta.ini\t", "\ta.ini\t"},
      {"the ideographic space stays", "Text1(0)", "\u3000a.ini\u3000", "\u3000a.ini\u3000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    Reach(form, row.box);
    forms::TextBox& box = Box(form, row.box);
    form.UserFocus(box);
    box.SetTextFromUser(row.typed, 0);
    // Trimming happens when the focus leaves, so the box must have held it first. The folder
    // button only serves as a place for the focus to go.
    form.UserFocus(form.cmdRef2());
    EXPECT_EQ(box.Text(), row.after);
  }
}

// The start button takes the focus first, so it reads the trimmed text:
// a box of spaces is empty, not a name that is missing.
TEST(LostFocus, StartButtonReadsTheTrimmedBox) {
  Harness h;
  Form1& form = h.Start();
  form.UserClick(form.Option1(1));
  form.UserFocus(form.Text1(1));
  form.Text1(1).SetTextFromUser("   ", 3);
  form.UserClick(form.Command1());
  // Exactly one message may appear, and the assertion also guards the index below. Three spaces
  // become an empty name, which gives the message for no name instead of the one for a file not
  // found.
  ASSERT_EQ(h.backend.MessageBoxes().size(), 1u);
  EXPECT_EQ(h.backend.MessageBoxes()[0].text, "ターゲットファイル名を入力してください。");
}

TEST(Drop, FirstItemOfAFileListTrimmedWithTheCaretAtTheEnd) {
  // One slash and 299 letters make 300 characters. The box keeps the first 250: the slash and 249
  // letters.
  const std::string longPath = "/" + std::string(299, 'p');
  struct Row {
    const char* label;
    const char* box;
    forms::DataObject data;
    std::string after;  // "" : the box keeps its text
  };
  // In the data, 15 marks the rows that carry a file list and 1 the plain text. Only the first
  // item counts: when it is all spaces, the second is not tried in its place.
  const Row rows[] = {
      {"three files: the first one",
       "Text1(1)",
       {{15}, {"  /data/first.bin ", "/data/b", "/data/c"}},
       "/data/first.bin"},
      {"a folder on the output box", "Text2", {{15}, {"/data/out"}}, "/data/out"},
      {"a 300-character path is cut to 250",
       "Text1(0)",
       {{15}, {longPath}},
       longPath.substr(0, 250)},
      {"plain text is not taken", "Text1(0)", {{1}, {}}, ""},
      {"an item of spaces is not taken", "Text2", {{15}, {"   ", "/data/b"}}, ""},
      {"an empty file list ends the handler quietly", "Text1(1)", {{15}, {}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    Reach(form, row.box);
    forms::TextBox& box = Box(form, row.box);
    box.SetText("before");
    // Puts the focus somewhere else first. A drop that is taken has to move it to the box, and one
    // that is refused has to leave it here.
    form.UserFocus(form.cmdRef2());
    form.UserDrop(box, row.data);
    if (row.after.empty()) {
      EXPECT_EQ(box.Text(), "before");
      EXPECT_EQ(form.ActiveControl(), &form.cmdRef2());
    } else {
      EXPECT_EQ(box.Text(), row.after);
      // The caret is compared with a byte count, which equals the number of characters because the
      // rows use ASCII paths only.
      EXPECT_EQ(box.SelStart(), static_cast<int>(row.after.size()));
      EXPECT_EQ(form.ActiveControl(), &box);
    }
  }
}

TEST(Drop, DriveBoxTakesNothing) {
  Harness h;
  Form1& form = h.Start();
  form.UserDrop(form.TxtDrv(), {{15}, {"/data/x.bin"}});
  EXPECT_EQ(form.TxtDrv().Text(), "Q:");
  // The box has no drop handler at all, so the unchanged text is not the work of a handler that
  // refused the item.
  EXPECT_FALSE(form.TxtDrv().OnDrop);
}

TEST(TxtDrvKeyPress, LettersColonAndControlCharactersPass) {
  struct Row {
    const char* label;
    std::int16_t typed;
    bool passes;
  };
  // The rows sit on both edges of each letter range. The low byte of 0x3042 is 0x42, the letter B,
  // so a filter that looked at one byte only would let it pass.
  const Row rows[] = {
      {"upper-case letter", 'Q', true},
      {"lower-case letter", 'e', true},
      {"first and last letters", 'A', true},
      {"z", 'z', true},
      {"colon", ':', true},
      {"Backspace", 8, true},
      {"Ctrl+V", 22, true},
      {"Delete", 127, true},
      {"digit", '1', false},
      {"space", ' ', false},
      {"backslash", '\\', false},
      {"just before A", '@', false},
      {"just after Z", '[', false},
      {"just before a", '`', false},
      {"just after z", '{', false},
      {"a full-width letter", 0x3042, false},
      {"a negative code", -32000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    std::int16_t key = row.typed;
    // The handler takes the key by reference and refuses it by setting it to 0, so it works on a
    // copy and the row keeps the original for comparison.
    form.TxtDrv_KeyPress(key);
    EXPECT_EQ(key, row.passes ? row.typed : 0);
  }
}

TEST(TxtDrvKeyPress, TypingIntoTheBox) {
  Harness h;
  Form1& form = h.Start();
  form.UserFocus(form.TxtDrv());
  form.TxtDrv().SetTextFromUser("", 0);
  // The filter drops the 1 and the backslash, e and the colon go in, and x finds the box full.
  for (char c : std::string("1e\\:x")) form.TxtDrv().TypeCharacter(c);  // the box holds two
  EXPECT_EQ(form.TxtDrv().Text(), "e:");
  // Backspace passes the filter like a letter and then deletes the colon.
  form.TxtDrv().TypeCharacter(8);
  EXPECT_EQ(form.TxtDrv().Text(), "e");
}

}  // namespace
}  // namespace tavrolin::ui::testing

// The "参照..." buttons: the open-file dialog and the folder browser.
#include "ui_harness.h"

namespace tavrolin::ui::testing {
namespace {

using namespace std::string_literals;

TEST(cmdRef, OpenFileRecordOfEachButton) {
  struct Row {
    const char* label;
    int index;
    const char* boxText;
    // A std::string, because the filter has NUL characters inside it. As a plain C string it would
    // end after the description, which is also why the rows use the s suffix.
    std::string filter;
    const char* initialDir;  // "" : the process's current folder
  };
  // The target button passes on its box's text even when that is a file's path or only spaces;
  // just an empty box falls back to the current folder. The settings button ignores its box
  // altogether.
  const Row rows[] = {
      {"settings file: always the current folder", 0, "/data/a.ini",
       "設定ファイル(*.ini)\0*.ini\0"s, ""},
      {"target file, box empty: the current folder", 1, "", "全てのファイル(*.*)\0*.*\0"s, ""},
      {"target file: the box's text as it stands", 1, "/data/game.dat",
       "全てのファイル(*.*)\0*.*\0"s, "/data/game.dat"},
      {"target file: spaces are text too", 1, "  ", "全てのファイル(*.*)\0*.*\0"s, "  "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    // The second button sits on the panel of the search mode, which has to be shown before a user
    // can click it.
    if (row.index == 1) form.UserClick(form.Option1(1));
    form.Text1(row.index).SetText(row.boxText);
    form.UserClick(form.cmdRef(row.index));
    ASSERT_EQ(h.backend.OpenFileRequests().size(), 1u);
    const forms::OpenFileRecord& record = h.backend.OpenFileRequests()[0];
    EXPECT_EQ(record.structSize, 76u);
    EXPECT_EQ(record.owner, &form);
    EXPECT_EQ(record.filter, row.filter);
    EXPECT_EQ(record.filterIndex, 1);
    EXPECT_EQ(record.maxFile, 256);
    EXPECT_EQ(record.maxFileTitle, 256);
    EXPECT_EQ(record.initialDir, *row.initialDir ? row.initialDir : h.scratch / "cwd");
    // The same title is expected for both buttons, the settings file's included.
    EXPECT_EQ(record.title, "ターゲットファイルの選択");
    EXPECT_EQ(record.flags, 0x81804u);
    EXPECT_EQ(form.Text1(row.index).Text(), row.boxText);  // cancelled: nothing queued
  }
}

TEST(cmdRef, ChosenFileReplacesTheBox) {
  const std::string longPath = "/" + std::string(260, 'q');
  struct Row {
    const char* label;
    std::string answer;
    std::string after;
  };
  // The answer ends at its first NUL, so "old" left behind it in the buffer is ignored. The long
  // path has 261 characters, of which the box keeps the first 250.
  const Row rows[] = {
      {"a path", "/data/new.ini", "/data/new.ini"},
      {"up to the first NUL", "/data/new.ini\0old"s, "/data/new.ini"},
      {"cut to the box's 250 characters", longPath, longPath.substr(0, 250)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    form.Text1(0).SetText("/data/old.ini");
    h.backend.QueueOpenFileAnswer(row.answer);
    form.UserClick(form.cmdRef(0));
    EXPECT_EQ(form.Text1(0).Text(), row.after);
  }
}

TEST(cmdRef2, FolderBrowser) {
  struct Row {
    const char* label;
    // No value means the dialog was cancelled, which differs from an answer that becomes empty
    // after trimming. Both leave the box as it was.
    std::optional<std::string> answer;
    const char* after;
  };
  // The order matters: NULs go first, then spaces. In "  /data/my out " followed by two NULs, the
  // last blank is at the end only once the NULs are gone. The separator of "D:\" stays in the box.
  const Row rows[] = {
      {"a folder, trailing NULs removed", "/data/out\0\0\0"s, "/data/out"},
      {"spaces trimmed after the NULs", "  /data/my out \0\0"s, "/data/my out"},
      {"a trailing separator stays", "D:\\\0"s, "D:\\"},
      {"an all-NUL buffer leaves the box", std::string(260, '\0'), "/before"},
      {"only spaces leave the box", "   \0"s, "/before"},
      {"cancelled", std::nullopt, "/before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Harness h;
    Form1& form = h.Start();
    form.Text2().SetText("/before");
    // Queued before the click, since the dialog opens and returns within it.
    h.backend.QueueBrowseFolderAnswer(row.answer);
    form.UserClick(form.cmdRef2());
    EXPECT_EQ(form.Text2().Text(), row.after);
    // One request is expected for every row, the cancelled one too, so a refused answer must not
    // open the dialog again.
    ASSERT_EQ(h.backend.BrowseFolderRequests().size(), 1u);
    const forms::BrowseFolderRecord& record = h.backend.BrowseFolderRequests()[0];
    EXPECT_EQ(record.owner, &form);
    EXPECT_EQ(record.title, "出力先のフォルダを選択してください");
    EXPECT_EQ(record.flags, 1u);
  }
}

}  // namespace
}  // namespace tavrolin::ui::testing

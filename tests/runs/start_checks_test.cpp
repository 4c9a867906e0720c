/*
 * Tests the checks made before a run starts: whether the target or settings file can be used,
 * which message and input box go with a refusal, and which folder receives the output. Most cases
 * are table rows, each run through CheckSearchStart, CheckSettingsStart or OutputFolder and
 * reported by its label. The fixture puts real files of several kinds in a scratch folder, while
 * the link cases use a file system in memory. Where a row breaks more than one rule, the expected
 * result fixes which check comes first.
 */
#include "runs/start_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/testing/memory_file_system.h"
#include "scratch.h"
#include "support/platform.h"

namespace tavrolin::runs {
namespace {

using testing::Bytes;
using testing::ScratchFolder;

// Files of every kind the existence test has to tell apart.
class StartChecksTest : public ::testing::Test {
 protected:
  // The sizes 20 and 21 lie on both sides of the shortest target accepted. The file abc exists so
  // that a*c and ab? would find something if they were taken as patterns.
  StartChecksTest() {
    scratch_.Write("21.bin", Bytes(21, 1));
    scratch_.Write("20.bin", Bytes(20, 1));
    scratch_.Write("empty.bin", {});
    scratch_.Write(".hidden.bin", Bytes(100, 1));
    scratch_.Write("abc", Bytes(100, 1));
    scratch_.WriteText("a.ini", "[Tavrolin]\nFiles=1\n");
    scratch_.MakeFolder("folder");
    // Opening a FIFO for reading normally waits for a writer, so an existence test that simply
    // opened the name could hang here.
    mkfifo((scratch_ / "fifo").c_str(), 0600);
  }
  // An empty name stays empty. Joined to the folder it would name the folder itself, and the check
  // for an empty text would not be reached.
  std::string At(const std::string& name) const { return name.empty() ? "" : scratch_ / name; }

  ScratchFolder scratch_;
};

struct CheckRow {
  const char* label;
  const char* name;  // in the scratch folder; "" for an empty text
  StartCheck check;
  const char* message;
  FocusBox focus;
};

// The name is checked for being empty, then for leading to a file, then for its length. The empty
// file therefore gives TargetTooShort and not TargetNotFound.
TEST_F(StartChecksTest, SearchModeChecksInOrder) {
  const CheckRow rows[] = {
      {"empty name", "", StartCheck::TargetNameEmpty, "ターゲットファイル名を入力してください。",
       FocusBox::TargetFile},
      {"missing file", "none.bin", StartCheck::TargetNotFound,
       "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
      {"wildcard that would match abc is taken literally", "a*c", StartCheck::TargetNotFound,
       "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
      {"question mark literal", "ab?", StartCheck::TargetNotFound,
       "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
      {"a folder is no file", "folder", StartCheck::TargetNotFound,
       "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
      {"a FIFO is no file", "fifo", StartCheck::TargetNotFound,
       "ターゲットファイルが見つかりません。", FocusBox::TargetFile},
      {"20 bytes are too few", "20.bin", StartCheck::TargetTooShort,
       "ターゲットファイルにはデータがありません。", FocusBox::TargetFile},
      {"an empty file", "empty.bin", StartCheck::TargetTooShort,
       "ターゲットファイルにはデータがありません。", FocusBox::TargetFile},
      {"21 bytes pass", "21.bin", StartCheck::Passed, "", FocusBox::None},
      {"a hidden file counts", ".hidden.bin", StartCheck::Passed, "", FocusBox::None},
  };
  for (const CheckRow& row : rows) {
    const StartCheckResult result = CheckSearchStart(files::NativeFileSystem(), At(row.name));
    // EXPECT lets the remaining rows run after a mismatch, and the label tells which row it was.
    EXPECT_EQ(result.check, row.check) << row.label;
    EXPECT_EQ(result.message, row.message) << row.label;
    EXPECT_EQ(result.focus, row.focus) << row.label;
  }
}

// The order is name, existence, drive. The first row leaves both texts empty and expects the
// message about the name.
TEST_F(StartChecksTest, SettingsModeChecksInOrder) {
  struct Row {
    const char* label;
    const char* name;
    const char* drive;
    StartCheck check;
    const char* message;
    FocusBox focus;
  };
  // There is no least length in this mode: a.ini holds 19 bytes, fewer than a search target needs,
  // and still passes. The drive is only checked for being empty, so ?x gets through.
  const Row rows[] = {
      {"empty name comes before the drive", "", "", StartCheck::SettingsNameEmpty,
       "設定ファイル名を入力してください。", FocusBox::SettingsFile},
      {"missing settings file", "none.ini", "Q:", StartCheck::SettingsNotFound,
       "設定ファイルが見つかりません。", FocusBox::SettingsFile},
      {"a folder is no settings file", "folder", "Q:", StartCheck::SettingsNotFound,
       "設定ファイルが見つかりません。", FocusBox::SettingsFile},
      {"wildcard literal", "*.ini", "Q:", StartCheck::SettingsNotFound,
       "設定ファイルが見つかりません。", FocusBox::SettingsFile},
      {"empty drive", "a.ini", "", StartCheck::DriveEmpty, "対象ドライブを入力してください。",
       FocusBox::Drive},
      {"any drive text passes", "a.ini", "?x", StartCheck::Passed, "", FocusBox::None},
      {"even a short hidden file passes", ".hidden.bin", "Q:", StartCheck::Passed, "",
       FocusBox::None},
  };
  for (const Row& row : rows) {
    const StartCheckResult result =
        CheckSettingsStart(files::NativeFileSystem(), At(row.name), row.drive);
    EXPECT_EQ(result.check, row.check) << row.label;
    EXPECT_EQ(result.message, row.message) << row.label;
    EXPECT_EQ(result.focus, row.focus) << row.label;
  }
}

// Reading follows links, so a link to a file is that file; a link to a
// folder, or to nothing, is no file.
TEST(FileExistsTest, ALinkCountsAsWhatItLeadsTo) {
  files::testing::MemoryFileSystem fs;
  fs.AddFolder("/mem/folder");
  fs.AddFile("/mem/data.bin", Bytes(100, 1));
  fs.AddLink("/mem/file-link", "/mem/data.bin");
  fs.AddLink("/mem/link-to-link", "/mem/file-link");
  fs.AddLink("/mem/folder-link", "/mem/folder");
  fs.AddLink("/mem/dangling", "/mem/absent");
  // A link to itself never reaches a file; following it has to end with false instead of going
  // round for good.
  fs.AddLink("/mem/loop", "/mem/loop");
  const struct {
    const char* name;
    bool exists;
  } rows[] = {
      {"/mem/data.bin", true},     {"/mem/file-link", true}, {"/mem/link-to-link", true},
      {"/mem/folder-link", false}, {"/mem/dangling", false}, {"/mem/loop", false},
  };
  for (const auto& row : rows) EXPECT_EQ(FileExists(fs, row.name), row.exists) << row.name;
  // The start checks must agree with FileExists about links, through one link or two, and the
  // target behind the link is long enough at 100 bytes.
  EXPECT_TRUE(CheckSearchStart(fs, "/mem/file-link").Passed());
  EXPECT_TRUE(CheckSettingsStart(fs, "/mem/link-to-link", "Q:").Passed());
  EXPECT_EQ(CheckSearchStart(fs, "/mem/folder-link").check, StartCheck::TargetNotFound);
}

TEST_F(StartChecksTest, NamesAreNotTrimmed) {
  if (testing::kOnWindows) GTEST_SKIP() << "Windows drops trailing blanks of a name it opens";
  // A blank before or after makes a different name, which no file in the folder has.
  EXPECT_FALSE(FileExists(files::NativeFileSystem(), std::string(" ").append(At("21.bin"))));
  EXPECT_FALSE(FileExists(files::NativeFileSystem(), At("21.bin") + " "));
}

TEST(OutputFolderTest, TrimDefaultAndOneTrailingSeparator) {
  struct Row {
    const char* label;
    const char* text;
    const char* defaultFolder;
    // The style is an argument, so the rules for both platforms are tested on whichever machine
    // runs the test.
    PathStyle style;
    const char* outDir;
  };
  const Row rows[] = {
      {"spaces trimmed, inner kept", "  C:\\My Out  ", "C:\\App", PathStyle::Windows, "C:\\My Out"},
      {"empty takes the default", "", "C:\\App", PathStyle::Windows, "C:\\App"},
      {"only spaces take the default", "   ", "C:\\App", PathStyle::Windows, "C:\\App"},
      {"a default at a drive's root gives the drive", "", "D:\\", PathStyle::Windows, "D:"},
      {"one backslash removed", "C:\\OUT\\", "C:\\App", PathStyle::Windows, "C:\\OUT"},
      {"only one of two removed", "C:\\OUT\\\\", "C:\\App", PathStyle::Windows, "C:\\OUT\\"},
      {"trailing space then backslash", "C:\\OUT\\ ", "C:\\App", PathStyle::Windows, "C:\\OUT"},
      {"tabs are not spaces", "\tC:\\OUT", "C:\\App", PathStyle::Windows, "\tC:\\OUT"},
      {"a slash stays on Windows", "C:/OUT/", "C:\\App", PathStyle::Windows, "C:/OUT/"},
      {"a slash goes on POSIX", "/srv/out/", ".", PathStyle::Posix, "/srv/out"},
      {"only one slash on POSIX", "/srv/out//", ".", PathStyle::Posix, "/srv/out/"},
      {"a backslash goes on POSIX too", "out\\", ".", PathStyle::Posix, "out"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OutputFolder(row.text, row.defaultFolder, row.style), row.outDir) << row.label;
  }
}

}  // namespace
}  // namespace tavrolin::runs

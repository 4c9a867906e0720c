#include "runs/drives.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "scratch.h"
#include "support/platform.h"

namespace tavrolin::runs {
namespace {

using testing::Bytes;
using testing::ScratchFolder;

TEST(LetterDrivesTest, FirstCharacterOfTheDriveTextAndNothingBetween) {
  struct Row {
    const char* drive;
    const char* entry;
    const char* path;
  };
  const Row rows[] = {
      {"E:", "\\DATA\\A.BIN", "E:\\DATA\\A.BIN"}, {"e", "\\DATA\\A.BIN", "e:\\DATA\\A.BIN"},
      {"Ex", "\\DATA\\A.BIN", "E:\\DATA\\A.BIN"}, {"E:", "DATA\\A.BIN", "E:DATA\\A.BIN"},
      {"日本", "\\A.BIN", "日:\\A.BIN"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LetterDrives().Locate(row.drive, row.entry), row.path) << row.drive << row.entry;
  }
}

// A disc copied from Windows: names in mixed case, one folder in two spellings.
class FolderDriveTest : public ::testing::Test {
 protected:
  FolderDriveTest() {
    scratch_.Write("Data/Music.bin", Bytes(30, 1));
    scratch_.Write("Data/.Hidden.bin", Bytes(30, 1));
    scratch_.Write("Twice/x.bin", Bytes(30, 1));
    scratch_.Write("TWICE/x.bin", Bytes(30, 1));
    scratch_.Write("TOP.BIN", Bytes(30, 1));
  }
  void SetUp() override {
    if (testing::kOnWindows) GTEST_SKIP() << "names that differ only in case are one name there";
  }
  ScratchFolder scratch_;
};

TEST_F(FolderDriveTest, ExactNameFirstThenAUniqueCaseMatchPerComponent) {
  struct Row {
    const char* label;
    const char* entry;
    std::string path;
  };
  const Row rows[] = {
      {"exact", "\\Data\\Music.bin", scratch_ / "Data/Music.bin"},
      {"case differs in every component", "\\DATA\\MUSIC.BIN", scratch_ / "Data/Music.bin"},
      {"relative to the drive's root", "data\\music.BIN", scratch_ / "Data/Music.bin"},
      {"a hidden file is found by name (the lookup refuses it)", "\\DATA\\.HIDDEN.BIN",
       scratch_ / "Data/.Hidden.bin"},
      {"exact spelling of a folder that has a twin", "\\TWICE\\X.BIN", scratch_ / "TWICE/x.bin"},
      {"two case matches: neither, the path as looked up", "\\twice\\x.bin",
       scratch_ / "twice/x.bin"},
      {"missing: the path as looked up", "\\DATA\\VOICE.BIN", scratch_ / "DATA/VOICE.BIN"},
      {"slashes and doubled separators", "/Data//Music.bin", scratch_ / "Data/Music.bin"},
      {"never above the drive's root", "\\..\\..\\top.bin", scratch_ / "TOP.BIN"},
  };
  const FolderDrive drive(scratch_.Path());
  for (const Row& row : rows) {
    EXPECT_EQ(drive.Locate("Q:", row.entry), row.path) << row.label;
  }
}

TEST_F(FolderDriveTest, EnvironmentNamesTheFolderOfEachLetter) {
  ::setenv("TAVROLIN_DRIVE_Q", scratch_.Path().c_str(), 1);
  ::unsetenv("TAVROLIN_DRIVE_R");
  EXPECT_EQ(DriveFolderFromEnvironment("q:"), scratch_.Path());
  EXPECT_EQ(DriveFolderFromEnvironment("Q"), scratch_.Path());
  EXPECT_EQ(DriveFolderFromEnvironment("R:"), std::nullopt);
  EXPECT_EQ(DriveFolderFromEnvironment("1:"), std::nullopt);
  EXPECT_EQ(DriveFolderFromEnvironment(""), std::nullopt);

  const EnvironmentDrives drives;
  EXPECT_EQ(drives.Locate("q:", "\\DATA\\MUSIC.BIN"), scratch_ / "Data/Music.bin");
  // A letter with no folder keeps its Windows path, which the lookup does not find.
  EXPECT_EQ(drives.Locate("R:", "\\DATA\\MUSIC.BIN"), "R:\\DATA\\MUSIC.BIN");
  ::unsetenv("TAVROLIN_DRIVE_Q");
}

}  // namespace
}  // namespace tavrolin::runs

#include "runs/drives.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "files/testing/memory_file_system.h"
#include "headless/headless_backend.h"
#include "scratch.h"

namespace tavrolin::runs {
namespace {

using testing::Bytes;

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
// In memory, so that names differing only in case can stand side by side on
// every platform.
class FolderDriveTest : public ::testing::Test {
 protected:
  FolderDriveTest() {
    for (const char* folder : {"Data", "Twice", "TWICE"}) fs_.AddFolder(At(folder));
    for (const char* file :
         {"Data/Music.bin", "Data/.Hidden.bin", "Twice/x.bin", "TWICE/x.bin", "TOP.BIN"}) {
      fs_.AddFile(At(file), Bytes(30, 1));
    }
  }
  std::string At(const std::string& path) const { return root_ + "/" + path; }

  files::testing::MemoryFileSystem fs_;
  const std::string root_ = "/mem";
};

TEST_F(FolderDriveTest, ExactNameFirstThenAUniqueCaseMatchPerComponent) {
  struct Row {
    const char* label;
    const char* entry;
    std::string path;
  };
  const Row rows[] = {
      {"exact", "\\Data\\Music.bin", At("Data/Music.bin")},
      {"case differs in every component", "\\DATA\\MUSIC.BIN", At("Data/Music.bin")},
      {"relative to the drive's root", "data\\music.BIN", At("Data/Music.bin")},
      {"a hidden file is found by name (the lookup refuses it)", "\\DATA\\.HIDDEN.BIN",
       At("Data/.Hidden.bin")},
      {"exact spelling of a folder that has a twin", "\\TWICE\\X.BIN", At("TWICE/x.bin")},
      {"two case matches: neither, the path as looked up", "\\twice\\x.bin", At("twice/x.bin")},
      {"missing: the path as looked up", "\\DATA\\VOICE.BIN", At("DATA/VOICE.BIN")},
      {"slashes and doubled separators", "/Data//Music.bin", At("Data/Music.bin")},
      {"never above the drive's root", "\\..\\..\\top.bin", At("TOP.BIN")},
  };
  const FolderDrive drive(fs_, root_);
  for (const Row& row : rows) {
    EXPECT_EQ(drive.Locate("Q:", row.entry), row.path) << row.label;
  }
  // A root given with its trailing separator gets no second one.
  EXPECT_EQ(FolderDrive(fs_, root_ + "/").Locate("Q:", "\\DATA\\MUSIC.BIN"), At("Data/Music.bin"));
}

TEST_F(FolderDriveTest, EnvironmentNamesTheFolderOfEachLetter) {
  ::setenv("TAVROLIN_DRIVE_Q", root_.c_str(), 1);
  ::unsetenv("TAVROLIN_DRIVE_R");
  EXPECT_EQ(DriveFolderFromEnvironment("q:"), root_);
  EXPECT_EQ(DriveFolderFromEnvironment("Q"), root_);
  EXPECT_EQ(DriveFolderFromEnvironment("R:"), std::nullopt);
  EXPECT_EQ(DriveFolderFromEnvironment("1:"), std::nullopt);
  EXPECT_EQ(DriveFolderFromEnvironment(""), std::nullopt);

  const EnvironmentDrives drives(fs_);
  EXPECT_EQ(drives.Locate("q:", "\\DATA\\MUSIC.BIN"), At("Data/Music.bin"));
  // A letter with no folder keeps its Windows path, which the lookup does not find.
  EXPECT_EQ(drives.Locate("R:", "\\DATA\\MUSIC.BIN"), "R:\\DATA\\MUSIC.BIN");
  ::unsetenv("TAVROLIN_DRIVE_Q");
}

// The desktop program: the environment first, then the folder kept from an
// earlier choice; only a letter with neither is unmapped.
TEST_F(FolderDriveTest, DesktopDrivesTakeTheEnvironmentThenTheKeptChoice) {
  ::setenv("TAVROLIN_DRIVE_Q", root_.c_str(), 1);
  ::unsetenv("TAVROLIN_DRIVE_R");
  ::unsetenv("TAVROLIN_DRIVE_S");
  headless::HeadlessBackend backend;
  forms::Application app(backend);
  backend.SetSetting("Drives", "Q", "/elsewhere");
  SaveDriveFolder(app, 'R', root_);
  const DesktopDrives drives(fs_, app);

  EXPECT_EQ(drives.Locate("q:", "\\DATA\\MUSIC.BIN"), At("Data/Music.bin"));
  EXPECT_EQ(drives.Locate("r:", "\\DATA\\MUSIC.BIN"), At("Data/Music.bin"));
  EXPECT_EQ(drives.Locate("S:", "\\DATA\\MUSIC.BIN"), "S:\\DATA\\MUSIC.BIN");
  EXPECT_EQ(drives.UnmappedLetter("Q:"), std::nullopt);
  EXPECT_EQ(drives.UnmappedLetter("r"), std::nullopt);
  EXPECT_EQ(drives.UnmappedLetter("s:"), 'S');
  EXPECT_EQ(drives.UnmappedLetter(":"), std::nullopt);  // no letter: nothing to map
  EXPECT_EQ(SavedDriveFolder(app, 'R'), root_);
  ::unsetenv("TAVROLIN_DRIVE_Q");
}

}  // namespace
}  // namespace tavrolin::runs

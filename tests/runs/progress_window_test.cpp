// How both progress windows end a run that an error cuts short.
#include "runs/progress_window.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "files/testing/memory_file_system.h"
#include "headless/headless_backend.h"
#include "runs/drives.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "scratch.h"

namespace tavrolin::runs {
namespace {

using headless::HeadlessBackend;
using testing::DataFile;
using testing::MonoWave;

// An error that is none of the failures a window reports itself.
struct Unexpected {};

// The thrown type decides the outcome, and the two windows differ: Form3 reports a
// std::runtime_error itself, while Form2 lets one through to its caller.
TEST(ProgressWindow, AFailureIsReportedAndAnyOtherErrorPassesOnAndTheWindowGoesEitherWay) {
  struct Row {
    const char* label;
    const char* window;
    // Called from inside an events step, so the error rises through the running scan.
    std::function<void()> error;
    const char* message;  // nullptr: the error reaches the caller
  };
  const Row rows[] = {
      {"search run, the data file unreadable", "Form2", [] { throw files::FileError("read", 5); },
       "ファイルがオープンできません。"},
      {"search run, another error", "Form2", [] { throw Unexpected{}; }, nullptr},
      {"batch run, a runtime error", "Form3", [] { throw std::runtime_error("lookup"); },
       "ファイルが読みこめません"},
      {"batch run, another error", "Form3", [] { throw Unexpected{}; }, nullptr},
  };
  for (const Row& row : rows) {
    files::testing::MemoryFileSystem fs;
    fs.AddFolder("/mem/disc");
    fs.AddFolder("/mem/out");
    fs.AddFile("/mem/disc/data.bin", DataFile({MonoWave(20)}));
    // The entry leads to the same data file that Form2 is given directly, so both windows scan
    // equal data.
    const std::string ini = "[Tavrolin]\r\nFiles=1\r\nFile1=\\data.bin\r\n";
    fs.AddFile("/mem/a.ini", testing::Bytes(ini.begin(), ini.end()));
    FolderDrive drive(fs, "/mem/disc");
    HeadlessBackend backend;
    forms::Application app(backend);
    Form2 form2(app, fs);
    Form3 form3(app, fs, drive);
    // The first events step comes after the window is shown, so there is a window to take down
    // when the error strikes.
    backend.AtEventsStep(1, row.error);

    const std::string window = row.window;
    const auto run = [&] {
      if (window == "Form2") {
        form2.Main("/mem/disc/data.bin", "/mem/out");
      } else {
        form3.Main("/mem/a.ini", "Q:", "/mem/out");
      }
    };
    if (row.message != nullptr) {
      EXPECT_NO_THROW(run()) << row.label;
      // Has to stop the test on a mismatch, because the next line reads the first box.
      ASSERT_EQ(backend.MessageBoxes().size(), 1u) << row.label;
      EXPECT_EQ(backend.MessageBoxes()[0].text, row.message) << row.label;
    } else {
      // Unexpected has no base class, so a handler for std::exception would not catch it.
      EXPECT_THROW(run(), Unexpected) << row.label;
      EXPECT_TRUE(backend.MessageBoxes().empty()) << row.label;
    }
    // Being last, the unload also comes after the message box in the rows that have one.
    EXPECT_EQ(backend.Lines().back(), "unload " + window) << row.label;
    EXPECT_FALSE(form2.Loaded() || form3.Loaded()) << row.label;
  }
}

}  // namespace
}  // namespace tavrolin::runs

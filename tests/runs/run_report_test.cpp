#include "runs/run_report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "headless/headless_backend.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "scratch.h"

namespace tavrolin::runs {
namespace {

using testing::Bytes;
using testing::DataFile;
using testing::MonoWave;
using testing::ScratchFolder;

using Record = std::map<std::string, std::string>;

// The report's records by column name; quoted fields may hold line breaks.
std::vector<Record> ReadReport(const std::string& path) {
  const Bytes bytes = testing::ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  // UTF-8, said by its byte order mark, for spreadsheets.
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  text.erase(0, 3);
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.emplace_back(1);
      ++i;
    } else {
      rows.back().back() += c;
    }
  }
  rows.pop_back();  // after the last line break
  std::vector<Record> records;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << "line " << r + 1;
    Record record;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) {
      record[rows[0][c]] = rows[r][c];
    }
    records.push_back(record);
  }
  return records;
}

// A record without the column makes at() throw, which fails the test instead of passing as an
// empty value.
std::vector<std::string> Column(const std::vector<Record>& records, const std::string& name) {
  std::vector<std::string> values;
  values.reserve(records.size());
  for (const Record& record : records) values.push_back(record.at(name));
  return values;
}

class RunReportTest : public ::testing::Test {
 protected:
  RunReportTest()
      : drive_(files::NativeFileSystem(), scratch_ / "disc"),
        app_(backend_),
        form2_(app_, files::NativeFileSystem()),
        form3_(app_, files::NativeFileSystem(), drive_) {
    // The first and the last wave have the same bytes.
    data_ = scratch_.Write("disc/DATA/MUSIC.BIN", DataFile({twin_, MonoWave(31, 2), twin_}));
  }

  // A search run (Form2) or a batch run (Form3) of the data file into out.
  void Run(bool batch, bool report, const std::string& out,
           const std::string& entry = "\\DATA\\MUSIC.BIN") {
    Run(batch, RunChoices{.report = report}, out, entry);
  }
  void Run(bool batch, const RunChoices& choices, const std::string& out,
           const std::string& entry = "\\DATA\\MUSIC.BIN") {
    if (batch) {
      form3_.SetChoices(choices);
      form3_.Main(scratch_.WriteText(
                      "a.ini", "[Tavrolin]\r\nBase=Track\r\nFiles=1\r\nFile1=" + entry + "\r\n"),
                  "E:", out);
    } else {
      form2_.SetChoices(choices);
      form2_.Main(data_, out);
    }
  }

  static std::string ReportIn(const std::string& out) { return out + "/" + kReportFile; }
  static std::string PageIn(const std::string& out) {
    return files::NativeFileSystem().Join(out, kReportPage);
  }
  static std::string Text(const std::string& path) {
    const Bytes bytes = testing::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
  }

  // Members are built in this order, and drive_, app_ and the forms take earlier members in their
  // initializers, so moving one up would use it before it exists.
  ScratchFolder scratch_;
  std::string data_;
  const Bytes twin_ = MonoWave(20, 1);
  FolderDrive drive_;
  headless::HeadlessBackend backend_;
  forms::Application app_;
  Form2 form2_;
  Form3 form3_;
};

TEST_F(RunReportTest, EachRunReportsItsWavesDigestsAndEnd) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "search");
    const std::string out = scratch_.MakeFolder(batch ? "batch" : "search");
    Run(batch, true, out);

    const std::vector<Record> records = ReadReport(ReportIn(out));
    ASSERT_EQ(Column(records, "record"),
              (std::vector<std::string>{"run", "wave", "wave", "wave", "end"}));
    EXPECT_EQ(records[0].at("command").rfind(
                  batch ? "[\"Tavrolin\",\"batch\"" : "[\"Tavrolin\",\"search\"", 0),
              0u);
    EXPECT_EQ(records[0].at("mode"), "legacy");
    const std::string first =
        files::NativeFileSystem().Join(out, batch ? "Track00001.WAV" : "Wav00001.WAV");
    EXPECT_EQ(records[1].at("output"), first);
    // The batch run spells the data file's path through its drive.
    EXPECT_TRUE(std::filesystem::equivalent(records[1].at("source"), data_));
    EXPECT_EQ(records[1].at("sha256").size(), 64u);
    EXPECT_EQ(records[3].at("sha256"), records[1].at("sha256"));
    EXPECT_NE(records[2].at("sha256"), records[1].at("sha256"));
    EXPECT_EQ(Column(records, "duplicateOf"), (std::vector<std::string>{"", "", "", first, ""}));
    EXPECT_EQ(records[4].at("waves"), "3");
    EXPECT_EQ(records[4].at("ended"), "end of data");
    // The page beside it, whole; nothing is opened.
    const std::string page = Text(PageIn(out));
    EXPECT_TRUE(page.ends_with("</html>\n")) << page;
    EXPECT_NE(page.find("data-ended=\"end of data\""), std::string::npos);
    EXPECT_NE(page.find("[\"duplicate\",\"1 と同じ\""), std::string::npos);
    EXPECT_EQ(testing::ListFolder(out).size(), 5u);
    EXPECT_EQ(std::count_if(backend_.Lines().begin(), backend_.Lines().end(),
                            [](const std::string& line) { return line.starts_with("shell "); }),
              0);
  }
}

// The fourth item opens the page when the run ends, as the help page is
// opened; the page is made for it even when the report item is off.
TEST_F(RunReportTest, OpenResultsOpensThePageWhenTheRunEnds) {
  for (const bool batch : {false, true}) {
    for (const bool report : {false, true}) {
      SCOPED_TRACE(std::string(batch ? "batch" : "search") + (report ? ", report" : ""));
      const std::string out =
          scratch_.MakeFolder(std::string(batch ? "batch" : "search") + (report ? "-r" : ""));
      backend_.ClearTranscript();
      Run(batch, RunChoices{.report = report, .openResults = true}, out);
      ASSERT_FALSE(backend_.Lines().empty());
      EXPECT_EQ(backend_.Lines().back(), "shell open " + PageIn(out));
      EXPECT_TRUE(Text(PageIn(out)).ends_with("</html>\n"));
      EXPECT_EQ(std::filesystem::exists(ReportIn(out)), report);
    }
  }
  // A page that nothing on the desktop opens is named in a box, as the help page is.
  const std::string out = scratch_.MakeFolder("unopened");
  backend_.SetShellExecuteResult(2);
  backend_.ClearTranscript();
  Run(false, RunChoices{.openResults = true}, out);
  EXPECT_EQ(backend_.Lines().back(),
            "msgbox [Critical OkOnly] Tavrolin: " + PageIn(out) + "\\r\\nを開けませんでした。");
}

TEST_F(RunReportTest, UncheckedItemWritesNoReport) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "search");
    const std::string out = scratch_.MakeFolder(batch ? "batch" : "search");
    Run(batch, false, out);
    EXPECT_FALSE(std::filesystem::exists(ReportIn(out)));
    // Three waves give three files, so a report under another name would show up as a fourth.
    EXPECT_EQ(testing::ListFolder(out).size(), 3u);
  }
}

TEST_F(RunReportTest, NextRunReplacesTheReport) {
  const std::string out = scratch_.MakeFolder("out");
  testing::WriteBytes(ReportIn(out), Bytes(5000, 'x'));
  Run(false, true, out);
  Run(true, true, out);

  const std::vector<Record> records = ReadReport(ReportIn(out));
  ASSERT_EQ(Column(records, "record"),
            (std::vector<std::string>{"run", "wave", "wave", "wave", "end"}));
  EXPECT_EQ(records[0].at("command").rfind("[\"Tavrolin\",\"batch\"", 0), 0u);
}

TEST_F(RunReportTest, FailedPassEndsTheReportWithItsMessage) {
  const std::string out = scratch_.MakeFolder("out");
  Run(true, true, out, "\\DATA\\GONE.BIN");

  const std::vector<Record> records = ReadReport(ReportIn(out));
  ASSERT_EQ(Column(records, "record"), (std::vector<std::string>{"run", "end"}));
  EXPECT_EQ(records[1].at("ended"), "failed");
  EXPECT_NE(records[1].at("message").find("GONE.BIN"), std::string::npos);
}

// A link planted at the report's name is replaced, its target untouched; a
// report that cannot be made still lets the run write its waves, and ends
// it with a box naming the report and the system's reason.
TEST_F(RunReportTest, ALinkAtTheReportIsReplacedAndAReportNotMadeIsNamed) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "search");
    const std::string out = scratch_.MakeFolder(batch ? "batch" : "search");
#ifndef _WIN32  // links there are another matter, and need a privilege
    const std::string target = scratch_.Write(batch ? "kept-batch" : "kept-search", Bytes(7, 'k'));
    std::filesystem::create_symlink(target, ReportIn(out));
    Run(batch, true, out);
    EXPECT_EQ(testing::ReadBytes(target), Bytes(7, 'k'));
    EXPECT_FALSE(std::filesystem::is_symlink(ReportIn(out)));
    EXPECT_EQ(Column(ReadReport(ReportIn(out)), "record").back(), "end");
    std::filesystem::remove(ReportIn(out));
#endif

    std::filesystem::create_directory(ReportIn(out));
    backend_.ClearTranscript();
    Run(batch, true, out);
    EXPECT_EQ(testing::ListFolder(out).size(), 5u);  // the waves, the folder, the page
    const std::string box = "msgbox [Critical OkOnly] Tavrolin: レポート " +
                            files::NativeFileSystem().Join(out, kReportFile) +
                            " を書き出せませんでした。\\r\\n";
    const std::string transcript = backend_.Transcript();
    const std::size_t at = transcript.find(box);
    ASSERT_NE(at, std::string::npos) << transcript;
    // The system's reason follows on a line of its own.
    EXPECT_NE(transcript[at + box.size()], '\n') << transcript;
  }
}

// The report replaced whatever stood at its name, a data file of the run too:
// with the drive's folder as the output folder, the data file itself.
TEST_F(RunReportTest, AReportNeverReplacesTheRunsDataFile) {
  const Bytes data = testing::ReadBytes(data_);
  const std::string disc = scratch_ / "disc";
  testing::WriteBytes(ReportIn(disc), data);
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "search");
    if (batch) {
      Run(true, true, disc, std::string("\\") + kReportFile);
    } else {
      form2_.SetChoices({.report = true});
      form2_.Main(ReportIn(disc), disc);
    }
    EXPECT_EQ(testing::ReadBytes(ReportIn(disc)), data);
    // The waves are written all the same; the run goes on without a report.
    EXPECT_EQ(testing::ReadBytes(
                  files::NativeFileSystem().Join(disc, batch ? "Track00002.WAV" : "Wav00002.WAV")),
              MonoWave(31, 2));
  }
}

}  // namespace
}  // namespace tavrolin::runs

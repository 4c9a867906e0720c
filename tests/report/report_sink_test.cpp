/*
 * Feeds wave records to a ReportSink and checks its counts, its warnings and the report it leaves
 * in an in-memory file system. A test that wants a report calls StartReport before any data, then
 * passes the data file and its waves, and calls Finish before reading the file back. Finish tells
 * whether the report is whole, while the counts are kept even without one. The language test also
 * depends on the choice made through language::Choose, which outlasts a single sink.
 */
#include "report/report_sink.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "language/language.h"

namespace tavrolin::report {
namespace {

using files::testing::FaultFileSystem;
using files::testing::FaultPlan;
using files::testing::MemoryFileSystem;

constexpr const char* kReportPath = "/mem/r.jsonl";

// Keeps the warnings the sink passes on during the run, to be compared with the number it counts.
class Warnings final : public WarningNotes {
 public:
  void Warned(const std::string& text) override { heard.push_back(text); }
  std::vector<std::string> heard;
};

// Two waves with the same bytes, a third padded past the end of its data.
class ReportSinkTest : public ::testing::Test {
 protected:
  ReportSinkTest() {
    memory_.AddFile("/mem/a.WAV", {1, 2, 3});
    memory_.AddFile("/mem/b.WAV", {1, 2, 3});
    memory_.AddFile("/mem/c.WAV", {4});
  }

  // outputBytes is 3 for every record, also for c.WAV, which holds one byte, so the byte totals in
  // these tests follow the records and not the files.
  static engine::WaveRecord Record(std::int32_t number, const std::string& path) {
    engine::WaveRecord wave;
    wave.number = number;
    wave.offset = std::int64_t{100} * number;
    wave.path = path;
    wave.source = "/mem/data.bin";
    wave.outputBytes = 3;
    return wave;
  }

  // Gives two warnings: one for the FAT image and one for the padded third wave. The second wave
  // repeats the first one's bytes, which adds a duplicateOf to the report but no warning.
  void Run(ReportSink& sink) {
    sink.DataStarted("/mem/data.bin", 400, engine::FileSystemImage::Fat);
    sink.WaveDone(Record(1, "/mem/a.WAV"));
    sink.WaveDone(Record(2, "/mem/b.WAV"));
    engine::WaveRecord padded = Record(3, "/mem/c.WAV");
    padded.paddedBytes = 9;
    sink.WaveDone(padded);
  }

  // Reads the memory file system directly, so it shows what really arrived even when the sink
  // wrote through a faulty layer.
  std::string Report() const {
    const MemoryFileSystem::Bytes& bytes = memory_.Contents(kReportPath);
    return {bytes.begin(), bytes.end()};
  }

  MemoryFileSystem memory_;
  Warnings warnings_;
};

// The counts come out the same whether or not a report is written.
TEST_F(ReportSinkTest, CountsOnceForTheClosingLineAndTheReport) {
  for (const bool reporting : {false, true}) {
    SCOPED_TRACE(reporting ? "reporting" : "counting only");
    // The listener belongs to the fixture and serves both rounds; without this the second round
    // would find four warnings.
    warnings_.heard.clear();
    ReportSink sink(&warnings_);
    if (reporting) {
      sink.StartReport(memory_, kReportPath, ReportFormat::JsonLines, {"t"},
                       engine::ScanRule::Legacy);
    }
    Run(sink);
    EXPECT_EQ(sink.Counted().waves, 3);
    // Three records of 3 bytes each.
    EXPECT_EQ(sink.Counted().bytes, 9);
    EXPECT_EQ(sink.Counted().warnings, 2);
    EXPECT_EQ(sink.Counted().lastNumber, 3);
    EXPECT_EQ(warnings_.heard.size(), 2u);
    // Finish succeeds without a report too. The text given with Stopped does not reach the closing
    // record checked below.
    EXPECT_TRUE(sink.Finish(RunEnding::Stopped, "ignored: not a failure"));
  }
  const std::string report = Report();
  EXPECT_NE(report.find("\"duplicateOf\":\"/mem/a.WAV\""), std::string::npos) << report;
  EXPECT_TRUE(
      report.ends_with("{\"record\":\"end\",\"schema\":1,\"waves\":3,\"bytes\":9,\"warnings\":2,"
                       "\"ended\":\"stopped\"}\n"))
      << report;
}

// A report that lost a write or its close says so at the end, while the run
// goes on counting; a file that stood at the name is replaced.
TEST_F(ReportSinkTest, LostWriteOrCloseMakesTheReportNotWhole) {
  struct Case {
    const char* label;
    // Numbers the operation that fails, counted from 1; an empty plan lets all of them through.
    FaultPlan plan;
    bool whole;
  };
  const Case cases[] = {
      {"nothing fails", {}, true},
      {"the second record's write", {.writeFailure = 2}, false},
      {"the close", {.closeFailure = 1}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // The old content is neither a byte order mark nor a header, so the check on the report's
    // start fails if any of it is left in front.
    memory_.AddFile(kReportPath, MemoryFileSystem::Bytes(50, 'x'));
    FaultFileSystem faulty(memory_, row.plan);
    ReportSink sink;
    sink.StartReport(faulty, kReportPath, ReportFormat::Csv, {"t"}, engine::ScanRule::Thorough);
    Run(sink);
    EXPECT_EQ(sink.Counted().waves, 3);
    EXPECT_EQ(sink.Finish(RunEnding::Failed, "lost"), row.whole);
    EXPECT_TRUE(Report().starts_with("\xEF\xBB\xBFrecord,schema,output,")) << Report();
    // Only a whole report is held to its closing row: 2 warnings, the message, 3 waves, 9 bytes
    // and the ending. Unlike Stopped, Failed keeps its message.
    if (row.whole) {
      EXPECT_TRUE(Report().ends_with(",2,lost,,,,,,3,9,failed\r\n")) << Report();
    }
  }
}

// The page says every warning in the run's language; the records and the
// command line keep them in English, whatever the language.
TEST_F(ReportSinkTest, ThePageSaysTheWarningsInTheRunsLanguage) {
  // Four things are wrong with this one wave: padding, a hidden start, damaged ranges and an
  // overlap. With the NTFS image's warning that makes the five expected below.
  engine::WaveRecord wave = Record(1, "/mem/a.WAV");
  wave.rule = engine::ScanRule::Thorough;
  wave.paddedBytes = 9;
  wave.hiddenStart = 150;
  wave.damaged = {{120, 512}, {4096, 8192}};
  wave.overlapsWave = 1;
  // Builds a new page at the same path on each call, in the language chosen at that moment.
  const auto page = [&] {
    ReportSink sink;
    sink.StartReport(memory_, "/mem/r.html", ReportFormat::Html, {"t"}, engine::ScanRule::Thorough);
    sink.DataStarted("/mem/data.bin", 400, engine::FileSystemImage::Ntfs);
    sink.WaveDone(wave);
    EXPECT_TRUE(sink.Finish(RunEnding::EndOfData, ""));
    const MemoryFileSystem::Bytes& bytes = memory_.Contents("/mem/r.html");
    return std::string(bytes.begin(), bytes.end());
  };
  std::vector<std::string> english = WaveWarnings(wave);
  english.push_back(FileSystemWarning("/mem/data.bin", engine::FileSystemImage::Ntfs));
  ASSERT_EQ(english.size(), 5u);

  language::Choose("en");
  EXPECT_EQ(WaveWarningsSaid(wave), WaveWarnings(wave));
  const std::string inEnglish = page();
  for (const std::string& text : english) {
    // The quotes make the match cover a whole string in the page's data, not a part of a longer
    // one.
    EXPECT_NE(inEnglish.find("\"" + text + "\""), std::string::npos) << text;
  }

  // Also leaves the shared choice at kWritten when the test ends.
  language::Choose(language::kWritten);
  std::vector<std::string> japanese = WaveWarningsSaid(wave);
  japanese.push_back(FileSystemWarningSaid("/mem/data.bin", engine::FileSystemImage::Ntfs));
  const std::string inJapanese = page();
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_NE(japanese[i], english[i]);
    EXPECT_NE(inJapanese.find("\"" + japanese[i] + "\""), std::string::npos) << japanese[i];
    EXPECT_EQ(inJapanese.find(english[i]), std::string::npos) << english[i];
  }
  // The command line's words stay English in a Japanese run.
  EXPECT_EQ(WaveWarnings(wave), std::vector<std::string>(english.begin(), english.end() - 1));
}

}  // namespace
}  // namespace tavrolin::report

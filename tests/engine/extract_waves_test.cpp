// What one scan shows and leaves behind, pinned as whole transcripts. Each
// case runs the engine and the literal model, so both are held to the text.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "engine/extract_waves.h"
#include "scan_harness.h"

namespace tavrolin::testing {
namespace {

using files::testing::FaultPlan;

// Drives the wave scan with data built in memory and checks what it reports, writes and returns. A
// test fills a ScanCase with data, options and planned faults, and RunScan turns that into a
// ScanOutcome holding the transcript, the files left behind and the result. Most tests loop over
// this array, so one expected text binds the engine and the reference alike; the tests for
// Clobber::Keep and for read-ahead run the engine alone. Transcripts are compared as text, so the
// order of labels, event steps, opens and closes is part of what is pinned.
constexpr Implementation kBoth[] = {Implementation::Engine, Implementation::Reference};

// Any value other than Engine is named "reference", so a third implementation would need its own
// branch for failure traces to tell it apart.
const char* NameOf(Implementation implementation) {
  return implementation == Implementation::Engine ? "engine" : "reference";
}

// Copies count bytes from offset. Nothing is checked against the size, so offset + count must not
// pass the end of bytes.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TEST(ExtractWaves, OneWaveFileGivesTheWholeTranscript) {
  Bytes data = Wave(22);  // 30 bytes: the smallest file with a wave found
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanCase scanCase;
    scanCase.data = data;
    ScanOutcome outcome = RunScan(implementation, scanCase);
    // The wave starts in the first block, whose a is 9, and the file is 30 bytes long, so Label2
    // shows 9 / 30 = 30.0%.
    EXPECT_EQ(outcome.transcript,
              "Label1 ← 検索中...\n"
              "events\n"
              "open data.bin\n"
              "Label1 ← 1... Wav00001.WAV\n"
              "create Wav00001.WAV\n"
              "events\n"
              "close Wav00001.WAV\n"
              "wave 1 at 0 size 22 lead 30 → Wav00001.WAV\n"
              "Label2 ← 30.0%\n"
              "events\n"
              "abort ← true\n"
              "close data.bin\n");
    // Comparing the whole map also proves that no second file was made.
    EXPECT_EQ(outcome.files, (std::map<std::string, Bytes>{{"Wav00001.WAV", data}}));
  }
}

// With no data there is no wave line and no create. The batch variant sets abort before its last
// Label2, and a length of zero must give 0.0% rather than a division error.
TEST(ExtractWaves, EmptyFileShowsNoMessageAndEndsTheData) {
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanCase scanCase;
    scanCase.variant = Variant::Batch;
    ScanOutcome outcome = RunScan(implementation, scanCase);
    EXPECT_EQ(outcome.transcript,
              "Label1 ← 検索中...\n"
              "events\n"
              "open data.bin\n"
              "abort ← true\n"
              "Label2 ← 0.0%\n"
              "events\n"
              "close data.bin\n");
    EXPECT_TRUE(outcome.result);
  }
}

// Label2 every 10001 passes, with the a of the pass where the countdown ran out.
TEST(ExtractWaves, RefreshesEvery10001PassesAndAfterEachWave) {
  // The passes step 8 bytes, so 10001 of them cover 80008 bytes: 9 + 80008 = 80017. The filler is
  // long enough for two refreshes on either side of the wave.
  Bytes data = Filler(400000);
  Bytes wave = Wave(5000);
  // 200003 is not a multiple of 8, so the wave begins inside the block at 200000, whose a is
  // 200009. After the wave the blocks count from its end, no longer from multiples of 8.
  std::copy(wave.begin(), wave.end(), data.begin() + 200003);
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanCase scanCase;
    scanCase.data = data;
    // Listing is enough because only the Label2 lines are compared.
    scanCase.output = engine::OutputMode::ListOnly;
    std::string transcript = RunScan(implementation, scanCase).transcript;
    std::string labels;
    for (std::size_t at = transcript.find("Label2"); at != std::string::npos;
         at = transcript.find("Label2", at + 1)) {
      // The 11 skipped bytes are "Label2", a space, the arrow (three bytes in UTF-8) and another
      // space. What is left up to the line end is the percentage.
      labels += transcript.substr(at + 11, transcript.find('\n', at) - at - 11) + " ";
    }
    // a = 9, 80017, 160025; the wave's block (a = 200009); then every 10001
    // passes after the wave's end (200003 + 5008 = 205011: a = 285028, 365036).
    EXPECT_EQ(labels, "0.0% 20.0% 40.0% 50.0% 71.3% 91.3% ");
  }
}

// A stop is acted on only once the current wave is complete: the remaining chunks are copied, the
// file is closed and the wave is reported. The second wave is then never started, abort is not
// set, and the result is false because the end of the data was not reached.
TEST(ExtractWaves, StopDuringACopyFinishesThatWave) {
  Bytes data = DataBuilder().Fill(5).Add(Wave(100007)).Add(Wave(30)).Fill(40).Build();
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanCase scanCase;
    scanCase.data = data;
    scanCase.variant = Variant::Batch;
    // The first events step follows the search label and the second belongs to the first chunk, so
    // the third falls in the second chunk.
    scanCase.stopAtEvents = 3;  // during the second of four chunks
    ScanOutcome outcome = RunScan(implementation, scanCase);
    EXPECT_EQ(outcome.transcript,
              "Label1 ← 検索中...\n"
              "events\n"
              "open data.bin\n"
              "Label1 ← 1... Wave00001.WAV\n"
              "create Wave00001.WAV\n"
              "events\n"
              "events\n"
              "中断 pressed\n"
              "events\n"
              "events\n"
              "close Wave00001.WAV\n"
              "wave 1 at 5 size 100007 lead 256 → Wave00001.WAV\n"
              "Label2 ← 0.0%\n"
              "events\n"
              "close data.bin\n");
    EXPECT_FALSE(outcome.result);
    // A size of 100007 plus the 8 bytes before it makes 100015, so the file is whole despite the
    // stop.
    EXPECT_EQ(outcome.files.at("Wave00001.WAV"), Slice(data, 5, 100015));
    EXPECT_EQ(outcome.files.size(), 1u);
  }
}

TEST(ExtractWaves, BatchNumberingRunsOnAndStopsAfter32767) {
  Bytes data = DataBuilder().Add(Wave(30, 1)).Add(Wave(30, 2)).Fill(40).Build();
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanCase scanCase;
    scanCase.data = data;
    scanCase.variant = Variant::Batch;
    // The count passed in is the last number used, so the two waves become 13 and 14, and 14 is
    // handed back for the next data file.
    scanCase.waveCount = 12;
    ScanOutcome normal = RunScan(implementation, scanCase);
    EXPECT_TRUE(normal.result);
    EXPECT_EQ(normal.waveCount, 14);
    EXPECT_EQ(normal.files.size(), 2u);
    EXPECT_TRUE(normal.files.count("Wave00013.WAV") && normal.files.count("Wave00014.WAV"));

    // One number is left below the limit: the first wave takes 32767 and the second has none. The
    // count stays at 32767 and the first wave's file is kept.
    scanCase.waveCount = 32766;
    ScanOutcome limit = RunScan(implementation, scanCase);
    EXPECT_FALSE(limit.result);
    EXPECT_EQ(limit.waveCount, 32767);
    EXPECT_EQ(limit.files, (std::map<std::string, Bytes>{{"Wave32767.WAV", Slice(data, 0, 38)}}));
    // The 32768th wave fails before its name is built: no Label1 for it.
    std::string tail = limit.transcript.substr(limit.transcript.find("wave 32767"));
    // The data is 38 + 38 + 40 = 116 bytes, so the first wave shows 9 / 116 = 7.8%.
    EXPECT_EQ(tail,
              "wave 32767 at 0 size 30 lead 38 → Wave32767.WAV\n"
              "Label2 ← 7.8%\n"
              "events\n"
              "MsgBox ファイルアクセスエラーです。\n"
              "close data.bin\n");
  }
}

TEST(ExtractWaves, OlderLongerFileIsReplaced) {
  ScanCase scanCase;
  scanCase.data = DataBuilder().Add(Wave(30)).Fill(40).Build();
  scanCase.existing["Wav00001.WAV"] = Filler(5000, 9);  // an older, longer file
  for (Implementation implementation : kBoth) {
    ScanOutcome outcome = RunScan(implementation, scanCase);
    // Only the wave's 38 bytes may remain. Writing over the old file without dropping it would
    // leave the rest of its 5000 bytes behind.
    EXPECT_EQ(outcome.files.at("Wav00001.WAV"), Slice(scanCase.data, 0, 38))
        << NameOf(implementation);
    // The two lines must be adjacent: the old file goes just before the new one is created, not
    // earlier in the scan.
    EXPECT_NE(outcome.transcript.find("remove Wav00001.WAV\ncreate Wav00001.WAV\n"),
              std::string::npos);
  }
}

// Clobber::Keep: nothing at an output name is removed or written; the scan
// stops there with one message naming it, the data file closed.
TEST(ExtractWaves, KeepingExistingFilesStopsAtTheFirstOne) {
  ScanCase scanCase;
  scanCase.data = DataBuilder().Add(Wave(30, 1)).Add(Wave(30, 2)).Add(Wave(30, 3)).Fill(40).Build();
  scanCase.clobber = engine::Clobber::Keep;
  scanCase.searchNumberBefore = 4;  // a series carried over from earlier data files
  // Numbering goes on from 4, so the first wave is written as 5 and the second meets this file at
  // 6. The third wave is never reached.
  scanCase.existing["Wav00006.WAV"] = Filler(5000, 9);
  const ScanOutcome outcome = RunScan(Implementation::Engine, scanCase);
  EXPECT_EQ(outcome.files, (std::map<std::string, Bytes>{
                               {"Wav00005.WAV", Slice(scanCase.data, 0, 38)},
                               {"Wav00006.WAV", Filler(5000, 9)},
                           }));
  EXPECT_EQ(outcome.transcript.find("remove"), std::string::npos) << outcome.transcript;
  // The data file closes before the message, the same order as when an output cannot be created.
  EXPECT_TRUE(
      outcome.transcript.ends_with("Label1 ← 6... Wav00006.WAV\n"
                                   "close data.bin\n"
                                   "MsgBox /mem/out/Wav00006.WAV: already exists; not replaced\n"))
      << outcome.transcript;
  EXPECT_EQ(outcome.openFiles, 0);
}

// The listing run still shows the labels, an events step for each chunk it would have copied and
// the wave line. What drops out is remove, create and close for the output, so the older file of
// that name survives.
TEST(ExtractWaves, ListOnlyTouchesNoFile) {
  ScanCase scanCase;
  scanCase.data = DataBuilder().Fill(3).Add(Wave(40000)).Fill(40).Build();
  scanCase.output = engine::OutputMode::ListOnly;
  scanCase.existing["Wav00001.WAV"] = Filler(10, 9);
  for (Implementation implementation : kBoth) {
    SCOPED_TRACE(NameOf(implementation));
    ScanOutcome outcome = RunScan(implementation, scanCase);
    EXPECT_EQ(outcome.files, scanCase.existing);
    EXPECT_EQ(outcome.transcript,
              "Label1 ← 検索中...\n"
              "events\n"
              "open data.bin\n"
              "Label1 ← 1... Wav00001.WAV\n"
              "events\n"
              "events\n"
              "wave 1 at 3 size 40000 lead 256 → Wav00001.WAV\n"
              "Label2 ← 0.0%\n"
              "events\n"
              "abort ← true\n"
              "close data.bin\n");
  }
}

// A size of 7 or less: the 15 bytes are written, nothing more is read or
// written, and the scan goes on right after the header.
TEST(ExtractWaves, SizeSevenOrLessWritesTheHeaderOnly) {
  // A size counts the bytes after the first 8, so 7 gives 15 bytes in all, just the header, and
  // leaves no body. Zero and negative sizes must end the same way rather than turn into a huge
  // length.
  for (std::int32_t size : {7, 0, -1, std::numeric_limits<std::int32_t>::min() + 3}) {
    Bytes data = DataBuilder().Add(RiffHeader(size)).Add(Wave(30)).Fill(40).Build();
    for (Implementation implementation : kBoth) {
      SCOPED_TRACE(std::string(NameOf(implementation)) + " size " + std::to_string(size));
      ScanCase scanCase;
      scanCase.data = data;
      scanCase.faults.diskCapacity = 15 + 38;  // any more written would fail
      ScanOutcome outcome = RunScan(implementation, scanCase);
      // The second wave starts at 15, directly behind the first header, which shows that no byte
      // was skipped for the empty body.
      EXPECT_EQ(outcome.files,
                (std::map<std::string, Bytes>{{"Wav00001.WAV", Slice(data, 0, 15)},
                                              {"Wav00002.WAV", Slice(data, 15, 38)}}));
      EXPECT_EQ(outcome.transcript.find("MsgBox"), std::string::npos);
      // No events step for the empty body: the next line after the create is the close.
      EXPECT_NE(outcome.transcript.find("create Wav00001.WAV\nclose Wav00001.WAV\n"),
                std::string::npos);
    }
  }
}

// Every failure region: its message, what is closed and in which order, the result.
struct FaultRow {
  const char* label;
  // The numbers count calls of one kind from 1, so writeFailure = 3 fails the third write of the
  // run.
  FaultPlan faults;
  const char* tail;  // the transcript from its first line that a clean run does not have
  // True only when the scan had already reached the end of the data before the fault, as when the
  // last close fails.
  bool result;
  std::size_t writtenBytes;  // of Wave00001.WAV, or `none`
};

TEST(ExtractWaves, FailureRegions) {
  const Bytes data = DataBuilder().Fill(1).Add(Wave(70007)).Fill(40).Build();
  // Starts from a plan without faults and lets the row set one field, so each row tests a single
  // failure.
  auto plan = [](auto set) {
    FaultPlan faults;
    set(faults);
    return faults;
  };
  // Marks that no output file may exist. Zero cannot serve, since a file created and left empty is
  // a case of its own.
  const std::size_t none = static_cast<std::size_t>(-1);
  // Rows follow the course of a scan. Failures around creating the output and writing its header
  // close the files first and then show the message; the other regions show the message first. The
  // header takes two writes, the R and then 14 bytes, so a short second write leaves 1 + 7 = 8
  // bytes and the first chunk is write 3. The output closes before the data file, which makes them
  // closes 1 and 2.
  const FaultRow rows[] = {
      {"opening the data file", plan([](FaultPlan& f) { f.openReadFailure = 1; }),
       "MsgBox ファイルがオープンできません。\n", false, none},
      {"the first read", plan([](FaultPlan& f) { f.readFailure = 1; }),
       "MsgBox ファイルアクセスエラーです。\nclose data.bin\n", false, none},
      {"testing for an older file", plan([](FaultPlan& f) { f.inspectFailure = 1; }),
       "MsgBox ファイルアクセスエラーです。\nclose data.bin\n", false, none},
      {"creating the output", plan([](FaultPlan& f) { f.createFailure = 1; }),
       "close data.bin\nMsgBox 書き込み先ファイルがオープンできません。\n", false, none},
      {"writing the R", plan([](FaultPlan& f) { f.writeFailure = 1; }),
       "close data.bin\nclose Wave00001.WAV\nMsgBox 書き込み先ファイルがオープンできません。\n",
       false, 0},
      {"a short write of the header", plan([](FaultPlan& f) { f.shortWrite = 2; }),
       "close data.bin\nclose Wave00001.WAV\nMsgBox 書き込み先ファイルがオープンできません。\n",
       false, 8},
      {"writing the first chunk", plan([](FaultPlan& f) { f.writeFailure = 3; }),
       "MsgBox ファイルアクセスエラーです。\nclose data.bin\nclose Wave00001.WAV\n", false, 15},
      {"the disk fills in the third chunk", plan([](FaultPlan& f) { f.diskCapacity = 60100; }),
       "MsgBox ファイルアクセスエラーです。\nclose data.bin\nclose Wave00001.WAV\n", false, 60100},
      {"closing the output", plan([](FaultPlan& f) { f.closeFailure = 1; }),
       "MsgBox ファイルアクセスエラーです。\nclose data.bin\n", false, 70015},
      {"closing the data file at the end", plan([](FaultPlan& f) { f.closeFailure = 2; }),
       "MsgBox ファイルアクセスエラーです。\n", true, 70015},
  };
  ScanCase clean;
  clean.data = data;
  clean.variant = Variant::Batch;
  // The engine's clean run is the baseline for both implementations, so the reference has to match
  // it up to the fault as well.
  const std::string cleanTranscript = RunScan(Implementation::Engine, clean).transcript;
  for (const FaultRow& row : rows) {
    for (Implementation implementation : kBoth) {
      SCOPED_TRACE(std::string(row.label) + ", " + NameOf(implementation));
      ScanCase scanCase = clean;
      scanCase.faults = row.faults;
      ScanOutcome outcome = RunScan(implementation, scanCase);
      std::size_t same = 0;
      // Finds how many leading bytes the faulty run shares with the clean one.
      while (same < outcome.transcript.size() && same < cleanTranscript.size() &&
             outcome.transcript[same] == cleanTranscript[same]) {
        ++same;
      }
      // Steps back to the start of the line where they part. "create" and "close" share their
      // first letter, so without this the tail would begin at "lose data.bin". If the shared part
      // already ends in a line break, nothing changes.
      same = outcome.transcript.rfind('\n', same - 1) + 1;
      EXPECT_EQ(outcome.transcript.substr(same), row.tail);
      EXPECT_EQ(outcome.result, row.result);
      // Holds for every row, including those where a close itself fails.
      EXPECT_EQ(outcome.openFiles, 0);
      if (row.writtenBytes == none) {
        EXPECT_TRUE(outcome.files.empty());
      } else {
        EXPECT_EQ(outcome.files.at("Wave00001.WAV"), Slice(data, 1, row.writtenBytes));
      }
    }
  }
}

// The same failures where the waves are written ahead: whatever goes wrong
// ahead, the scan writes the wave itself and meets what it always met, so
// the run is the one without the write-ahead, but for a file that did get
// its name ("publish" where the scan's own file has "create").
TEST(ExtractWaves, FailuresAroundTheWriteAheadEndAsWithoutIt) {
  struct Row {
    const char* label;
    FaultPlan faults;
    bool published;  // the wave's file is the one written ahead
    // Whether a run took the write-ahead path this row is about (the planner
    // may not be ahead of the scan on a given run).
    bool (*reached)(const ScanOutcome&);
  };
  auto plan = [](auto set) {
    FaultPlan faults;
    set(faults);
    return faults;
  };
  const auto publishTried = [](const ScanOutcome& outcome) { return outcome.publishes > 0; };
  // The check at the start makes one; a writer the next.
  const auto writerMadeOne = [](const ScanOutcome& outcome) { return outcome.unnamedMade > 1; };
  // Ahead of the wave, bytes the scan has to pass while the planner gets there.
  constexpr std::int64_t kBefore = std::int64_t{8} << 20;
  const Row rows[] = {
      {"no failure", {}, true, publishTried},
      {"a failed publish", plan([](FaultPlan& f) { f.publishFailure = 1; }), false, publishTried},
      {"the data fails under a file written ahead",
       plan([](FaultPlan& f) { f.damagedFrom = kBefore + 60000; }), false, writerMadeOne},
      {"the disk fills for a writer", plan([](FaultPlan& f) { f.diskCapacity = 60100; }), false,
       writerMadeOne},
      {"the folder makes no more unnamed files", plan([](FaultPlan& f) { f.unnamedFailure = 2; }),
       false, [](const ScanOutcome& outcome) { return outcome.unnamedAsked > 1; }},
  };
  ScanCase alone;
  alone.data = DataBuilder().Fill(kBefore).Add(Wave(70007)).Fill(40).Build();
  alone.variant = Variant::Batch;
  alone.mapped = true;
  alone.threads = 4;
  // The scan passes the bytes before the wave slowly, so that the planner,
  // however slowly it runs, is ahead on most runs.
  alone.eventsPause = std::chrono::milliseconds(2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScanCase scanCase = alone;
    scanCase.faults = row.faults;
    const ScanOutcome expected = RunScan(Implementation::Engine, scanCase);
    std::string publishedTranscript = expected.transcript;
    publishedTranscript.replace(publishedTranscript.find("create Wave00001.WAV\n"), 6, "publish");
    scanCase.unnamedFiles = true;
    // The planner races the scan to the wave: the row counts once it was ahead.
    bool reached = false;
    for (int attempt = 0; attempt < 200 && !reached; ++attempt) {
      const ScanOutcome outcome = RunScan(Implementation::Engine, scanCase);
      // A file written ahead without a failure is the one that gets the name.
      const bool named = row.published && outcome.publishes > 0;
      EXPECT_EQ(outcome.transcript, named ? publishedTranscript : expected.transcript);
      EXPECT_EQ(outcome.files, expected.files);
      EXPECT_EQ(outcome.result, expected.result);
      EXPECT_EQ(outcome.openFiles, 0);
      if (::testing::Test::HasFailure()) return;
      reached = row.reached(outcome);
    }
    EXPECT_TRUE(reached) << "the write-ahead never got there first";
  }
}

// A failed removal shows the access message before the data file closes, unlike a failed create,
// which closes it first. No create is tried, and the older file stays as it was.
TEST(ExtractWaves, RemovingAnOlderFileFailsInTheAccessRegion) {
  ScanCase scanCase;
  scanCase.data = DataBuilder().Add(Wave(30)).Fill(40).Build();
  scanCase.existing["Wav00001.WAV"] = Filler(3, 1);
  scanCase.faults.removeFailure = 1;
  for (Implementation implementation : kBoth) {
    ScanOutcome outcome = RunScan(implementation, scanCase);
    EXPECT_EQ(outcome.transcript.substr(outcome.transcript.find("Label1 ← 1")),
              "Label1 ← 1... Wav00001.WAV\nMsgBox ファイルアクセスエラーです。\nclose data.bin\n")
        << NameOf(implementation);
    EXPECT_EQ(outcome.files, scanCase.existing);
  }
}

// The engine reads ahead, so a read failing in the body comes from its own
// refill; the files must still close after the message.
TEST(ExtractWaves, EngineReadFailingInTheBodyClosesBothFiles) {
  ScanCase scanCase;
  scanCase.data = DataBuilder().Fill(10).Add(Wave(100007)).Fill(40).Build();
  scanCase.readChunkBytes = 4096;
  // The header ends at byte 25, well inside the first 4096, while the body of 100000 bytes needs
  // further reads, so the second read is one made for the body.
  scanCase.faults.readFailure = 2;
  ScanOutcome outcome = RunScan(Implementation::Engine, scanCase);
  EXPECT_EQ(outcome.transcript.substr(outcome.transcript.find("create")),
            "create Wav00001.WAV\nevents\nMsgBox ファイルアクセスエラーです。\n"
            "close data.bin\nclose Wav00001.WAV\n");
  // Only the 15 header bytes are there: body bytes already read ahead are not written when the
  // chunk they belong to cannot be completed.
  EXPECT_EQ(outcome.files.at("Wav00001.WAV"), Slice(scanCase.data, 10, 15));
  EXPECT_EQ(outcome.openFiles, 0);
}

// Bytes that failed to read (they stand as zeros in a mapping) or that another
// program cut off end the scan in the access region wherever the scan meets
// them, before anything rests on them: no wave is started on a damaged
// header, and no lost byte is written.
TEST(ExtractWaves, LostBytesAreAnAccessErrorWhereverTheScanMeetsThem) {
  const Bytes data = DataBuilder().Fill(100000).Add(Wave(70007)).Fill(40).Build();
  const std::int64_t length = static_cast<std::int64_t>(data.size());
  const std::size_t none = static_cast<std::size_t>(-1);
  const char* const kDataOnly = "MsgBox ファイルアクセスエラーです。\nclose data.bin\n";
  const char* const kBoth =
      "MsgBox ファイルアクセスエラーです。\nclose data.bin\nclose Wave00001.WAV\n";
  struct Row {
    const char* label;
    bool mapped;
    std::int64_t damagedFrom;
    std::int64_t cutShortTo;
    const char* tail;
    std::size_t writtenBytes;  // of Wave00001.WAV, or `none`
  };
  const Row rows[] = {
      {"a page failed in the passes before the wave", true, 50000, -1, kDataOnly, none},
      {"a page failed in the wave's header", true, 100005, -1, kDataOnly, none},
      {"a page failed in the body: the bytes before it", true, 140000, -1, kBoth, 40000},
      {"a page failed in the body, read path", false, 140000, -1, kBoth, 40000},
      {"a page failed after the last block examined", true, length - 3, -1, kDataOnly, 70015},
      {"cut short in the body, read path", false, -1, 140000, kBoth, 30015},
      {"cut short in the body, mapped", true, -1, 140000, kBoth, 15},
      {"cut short before the wave, read path", false, -1, 90000, kDataOnly, none},
  };
  ScanCase clean;
  clean.data = data;
  clean.variant = Variant::Batch;
  clean.readChunkBytes = 4096;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScanCase scanCase = clean;
    scanCase.mapped = row.mapped;
    const std::string cleanTranscript = RunScan(Implementation::Engine, scanCase).transcript;
    scanCase.faults.damagedFrom = row.damagedFrom;
    scanCase.faults.cutShortTo = row.cutShortTo;
    ScanOutcome outcome = RunScan(Implementation::Engine, scanCase);
    std::size_t same = 0;
    while (same < outcome.transcript.size() && same < cleanTranscript.size() &&
           outcome.transcript[same] == cleanTranscript[same]) {
      ++same;
    }
    same = outcome.transcript.rfind('\n', same - 1) + 1;
    EXPECT_EQ(outcome.transcript.substr(same), row.tail);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.openFiles, 0);
    if (row.writtenBytes == none) {
      EXPECT_TRUE(outcome.files.empty());
    } else {
      EXPECT_EQ(outcome.files.at("Wave00001.WAV"), Slice(data, 100000, row.writtenBytes));
    }
  }
}

}  // namespace
}  // namespace tavrolin::testing

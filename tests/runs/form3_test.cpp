/*
 * Drives whole batch runs through Form3::Main and checks what they leave behind. Each test writes
 * a settings file, names a drive and an output folder, then compares two results: the transcript
 * the headless backend recorded and the waves found in the output folder. One fixture keeps its
 * disc in a scratch folder on the real file system; the other keeps it in memory, where links and
 * names differing in case behave alike everywhere. Stop clicks, scan options and run choices must
 * be set before Main, because the run is over when it returns.
 */
#include "runs/form3.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "headless/headless_backend.h"
#include "scratch.h"

namespace tavrolin::runs {
namespace {

using headless::HeadlessBackend;
using testing::Bytes;
using testing::DataFile;
using testing::MonoWave;
using testing::ReadBytes;
using testing::ScratchFolder;

// The section header comes first, so a line that opens another section takes the keys after it
// away from [Tavrolin]. With {"[Other]", "Files=1"} the Files key belongs to [Other], which is how
// the table below builds its "no section" case.
std::string Ini(const std::vector<std::string>& lines) {
  std::string text = "[Tavrolin]\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The transcript's lines that tell how a run went: the window's life, the
// title, the pass counter and the message boxes.
std::string Outline(const HeadlessBackend& backend) {
  // Lines outside the prefixes, such as the events steps, the Label1 and Label2 captions and the
  // form's move, are dropped, so an expected outline doesn't change with the number of refreshes.
  // Transcript order is kept.
  std::string outline;
  for (const std::string& line : backend.Lines()) {
    for (const char* prefix :
         {"load ", "show ", "unload ", "Form3.lblTitle.", "Form3.Label3.", "msgbox "}) {
      if (line.starts_with(prefix)) {
        outline += line + "\n";
        break;
      }
    }
  }
  return outline;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  return testing::ListFolder(folder);
}

// A disc copied from Windows into a folder, names in mixed case.
class Form3Test : public ::testing::Test {
 protected:
  Form3Test()
      : drive_(files::NativeFileSystem(), scratch_ / "disc"),
        app_(backend_),
        form_(app_, files::NativeFileSystem(), drive_) {
    out_ = scratch_.MakeFolder("out");
    // Between them the three files hold waves 1 to 2, 3 to 5 and 6 of waves_, so a run over them
    // in this order should number its output just as waves_ is ordered. The settings ask for
    // \DATA\MUSIC.BIN in capitals, so the lookup has to match names whatever their case.
    scratch_.Write("disc/Data/Music.bin", DataFile({waves_[0], waves_[1]}));
    scratch_.Write("disc/Data/voice.BIN", DataFile({waves_[2], waves_[3], waves_[4]}));
    scratch_.Write("disc/Movie/Opening.bin", DataFile({waves_[5]}));
    scratch_.Write("disc/Data/.Hidden.bin", DataFile({waves_[5]}));
    scratch_.Write("disc/Data/Empty.bin", {});
    scratch_.Write("disc/Data/Tiny.bin", testing::Filler(29, 1));
  }

  std::string Settings(const std::vector<std::string>& lines) {
    return scratch_.WriteText("a.ini", Ini(lines));
  }

  // Members are built in the order declared: drive_ takes its path from scratch_, app_ takes
  // backend_, and form_ takes app_ and drive_. Moving one above what it is built from would hand
  // it an object that doesn't exist yet.
  ScratchFolder scratch_;
  std::string out_;
  const std::vector<Bytes> waves_ = {MonoWave(20, 1), MonoWave(31, 2), MonoWave(17, 3),
                                     MonoWave(64, 4), MonoWave(25, 5), MonoWave(33, 6)};
  FolderDrive drive_;
  HeadlessBackend backend_;
  forms::Application app_;
  Form3 form_;
};

TEST_F(Form3Test, WavesOfAllFilesNumberedInOneSeries) {
  form_.Main(Settings({"Name=Sample disc: music and voices", "Base=Track", "Files=3",
                       "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN",
                       "File3=\\MOVIE\\OPENING.BIN"}),
             "E:", out_);

  EXPECT_EQ(Outline(backend_),
            "load Form3\n"
            "Form3.lblTitle.Caption = Sample disc: music and voices\n"
            "show Form3 modeless\n"
            "Form3.Label3.Caption = 1 / 3\n"
            "Form3.Label3.Caption = 2 / 3\n"
            "Form3.Label3.Caption = 3 / 3\n"
            "unload Form3\n");
  ASSERT_EQ(FolderNames(out_),
            (std::vector<std::string>{"Track00001.WAV", "Track00002.WAV", "Track00003.WAV",
                                      "Track00004.WAV", "Track00005.WAV", "Track00006.WAV"}));
  // Wave i is expected under number i + 1, so waves_[0] is in Track00001.WAV. The four fixed zeros
  // leave room for one digit, which holds for up to nine waves.
  for (std::size_t i = 0; i < waves_.size(); ++i) {
    EXPECT_EQ(ReadBytes(out_ + "/Track0000" + std::to_string(i + 1) + ".WAV"), waves_[i]) << i;
  }
  EXPECT_FALSE(form_.Loaded());
}

// A new pass showed the previous file's percentage until the scan's first
// refresh: it shows the new file's first one from its first events step on.
TEST_F(Form3Test, ANewPassShowsItsOwnFirstPercentage) {
  // Both rounds use the same form and output folder, so the second one writes over the first one's
  // waves. The transcript is cleared each time; otherwise the search below would stop at the first
  // round's "2 / 2".
  for (const bool thorough : {false, true}) {
    SCOPED_TRACE(thorough ? "thorough" : "legacy");
    backend_.ClearTranscript();
    RunChoices choices;
    choices.thorough = thorough;
    form_.SetChoices(choices);
    form_.Main(Settings({"Files=2", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN"}),
               "E:", out_);
    const std::vector<std::string>& lines = backend_.Lines();
    const auto pass = std::find(lines.begin(), lines.end(), "Form3.Label3.Caption = 2 / 2");
    ASSERT_NE(pass, lines.end());
    // All searches start at the second pass's counter line, so captions from the first pass can't
    // match. If no percentage follows, shown is the end of the lines and the comparison below
    // fails; if no events step follows, refreshed is the end and its own check fails.
    const auto events = std::find(pass, lines.end(), "events");
    const auto shown = std::find_if(pass, lines.end(), [](const std::string& line) {
      return line.starts_with("Form3.Label2.Caption = ");
    });
    ASSERT_LT(shown, events) << "the previous file's percentage stood at the first events step";
    // What the scan itself shows first.
    const auto refreshed = std::find_if(events, lines.end(), [](const std::string& line) {
      return line.starts_with("Form3.Label2.Caption = ");
    });
    ASSERT_NE(refreshed, lines.end());
    // Being early isn't enough: a caption set before the events step could still hold a wrong
    // value. It must equal the one shown after that step.
    EXPECT_EQ(*shown, *refreshed);
  }
}

// The same disc in memory, where names that differ only in case stand side
// by side on every platform.
class Form3MemoryTest : public ::testing::Test {
 protected:
  Form3MemoryTest() {
    for (const char* folder : {"/mem/disc", "/mem/disc/Data", "/mem/disc/Movie", out_.c_str()}) {
      fs_.AddFolder(folder);
    }
    fs_.AddFile("/mem/disc/Data/Music.bin", DataFile({waves_[0], waves_[1]}));
    fs_.AddFile("/mem/disc/Data/voice.BIN", DataFile({waves_[2], waves_[3], waves_[4]}));
    fs_.AddFile("/mem/disc/Movie/Opening.bin", DataFile({waves_[5]}));
    fs_.AddFile("/mem/disc/Data/.Hidden.bin", DataFile({waves_[5]}));
    fs_.AddFile("/mem/disc/Data/Empty.bin", {});
    // Three kinds of link: one to a data file, one to a folder and one whose target isn't there.
    // The table of run endings expects only the first to be read as data.
    fs_.AddLink("/mem/disc/Data/Linked.bin", "/mem/disc/Movie/Opening.bin");
    fs_.AddLink("/mem/disc/Data/Folder.lnk", "/mem/disc/Movie");
    fs_.AddLink("/mem/disc/Data/Dangling.bin", "/mem/disc/Data/Absent.bin");
  }

  std::string Settings(const std::vector<std::string>& lines) {
    std::string path = "/mem/a.ini";
    const std::string text = Ini(lines);
    // Tests that run many settings reuse this one path, so the file of the previous row is removed
    // before the new one is added.
    if (fs_.Inspect(path).kind != files::EntryKind::Missing) fs_.Remove(path);
    fs_.AddFile(path, Bytes(text.begin(), text.end()));
    return path;
  }

  void EmptyOut() {
    for (const std::string& path : fs_.Files()) {
      // The slash after out_ limits the match to paths inside the folder; a bare prefix would also
      // take in a neighbour such as /mem/outer.
      if (path.starts_with(out_ + "/")) fs_.Remove(path);
    }
  }

  // Sorted, so that the expected lists don't depend on the order in which the file system lists
  // its entries.
  std::vector<std::string> Written() {
    std::vector<std::string> names;
    for (const files::FolderEntry& entry : fs_.ListFolder(out_)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  files::testing::MemoryFileSystem fs_;
  const std::string out_ = "/mem/out";
  const std::vector<Bytes> waves_ = {MonoWave(20, 1), MonoWave(31, 2), MonoWave(17, 3),
                                     MonoWave(64, 4), MonoWave(25, 5), MonoWave(33, 6)};
  // Must stay below fs_, which it is built from.
  FolderDrive drive_{fs_, "/mem/disc"};
};

TEST_F(Form3MemoryTest, EveryEndOfARun) {
  const std::string root = "/mem/disc";
  // Stands alone as a whole outline: with refused settings the form is not even loaded, so there
  // is no load, show or unload line around the box.
  const std::string refused = "msgbox [Critical OkOnly] Tavrolin: 設定ファイルが読み込めません\n";
  // The rows using this give no Name, so the title is set to an empty caption, which the
  // transcript writes as "".
  const std::string opened = "load Form3\nForm3.lblTitle.Caption = \"\"\nshow Form3 modeless\n";
  struct Row {
    const char* label;
    std::vector<std::string> settings;
    std::string outline;
    std::vector<std::string> written;
  };
  // The counter line is written before the entry is looked up, so a run that ends at an empty
  // entry still shows that pass: Files=5 with three entries reaches 4 / 5. A path in a "not found"
  // box has the disc's spelling where a name was matched (/Data/.Hidden.bin) and the settings'
  // spelling where it wasn't (/DATA/SOUND.BIN). The transcript escapes line breaks, hence \\r\\n
  // inside the box text. Without a Base key names start with Wave; an empty Base leaves the number
  // alone.
  const Row rows[] = {
      {"no section", {"[Other]", "Files=1", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files missing", {"File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files empty", {"Files=", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files 0", {"Files=0", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files negative", {"Files=-2", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files not a number", {"Files=abc", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files above 16 bits", {"Files=32768", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Files below 16 bits", {"Files=-32769", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Base naming a parent folder",
       {"Files=1", "Base=..\\x", "File1=\\DATA\\MUSIC.BIN"},
       refused,
       {}},
      {"Base with a slash", {"Files=1", "Base=a/b", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Base with a drive", {"Files=1", "Base=C:x", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Base with a wildcard", {"Files=1", "Base=a*", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Base of dots alone", {"Files=1", "Base=..", "File1=\\DATA\\MUSIC.BIN"}, refused, {}},
      {"Base empty gives bare numbers",
       {"Files=1", "Base=", "File1=\\DATA\\MUSIC.BIN"},
       opened + "Form3.Label3.Caption = 1 / 1\nunload Form3\n",
       {"00001.WAV", "00002.WAV"}},
      {"an empty entry ends the run quietly",
       {"Files=3", "File1=\\DATA\\MUSIC.BIN"},
       opened + "Form3.Label3.Caption = 1 / 3\nForm3.Label3.Caption = 2 / 3\nunload Form3\n",
       {"Wave00001.WAV", "Wave00002.WAV"}},
      {"a gap in the numbering ends it too",
       {"Files=3", "File1=\\DATA\\MUSIC.BIN", "File3=\\MOVIE\\OPENING.BIN"},
       opened + "Form3.Label3.Caption = 1 / 3\nForm3.Label3.Caption = 2 / 3\nunload Form3\n",
       {"Wave00001.WAV", "Wave00002.WAV"}},
      {"Files 5 with three entries",
       {"Files=5", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN",
        "File3=\\MOVIE\\OPENING.BIN"},
       opened + "Form3.Label3.Caption = 1 / 5\nForm3.Label3.Caption = 2 / 5\nForm3.Label3.Caption "
                "= 3 / 5\n"
                "Form3.Label3.Caption = 4 / 5\nunload Form3\n",
       {"Wave00001.WAV", "Wave00002.WAV", "Wave00003.WAV", "Wave00004.WAV", "Wave00005.WAV",
        "Wave00006.WAV"}},
      {"Files 2.5 rounds to 2",
       {"Files=2.5", "File1=\\DATA\\MUSIC.BIN", "File2=\\MOVIE\\OPENING.BIN",
        "File3=\\DATA\\VOICE.BIN"},
       opened + "Form3.Label3.Caption = 1 / 2\nForm3.Label3.Caption = 2 / 2\nunload Form3\n",
       {"Wave00001.WAV", "Wave00002.WAV", "Wave00003.WAV"}},
      {"a missing file names the path looked up; later entries are not read",
       {"Files=3", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\SOUND.BIN",
        "File3=\\MOVIE\\OPENING.BIN"},
       opened + "Form3.Label3.Caption = 1 / 3\nForm3.Label3.Caption = 2 / 3\n" +
           "msgbox [Critical OkOnly] Tavrolin: " + root +
           "/DATA/SOUND.BIN\\r\\nが見つかりません\n" + "unload Form3\n",
       {"Wave00001.WAV", "Wave00002.WAV"}},
      {"a hidden file is not found",
       {"Files=1", "File1=\\DATA\\.HIDDEN.BIN"},
       opened + "Form3.Label3.Caption = 1 / 1\nmsgbox [Critical OkOnly] Tavrolin: " + root +
           "/Data/.Hidden.bin\\r\\nが見つかりません\nunload Form3\n",
       {}},
      {"a folder is not found",
       {"Files=1", "File1=\\DATA"},
       opened + "Form3.Label3.Caption = 1 / 1\nmsgbox [Critical OkOnly] Tavrolin: " + root +
           "/Data\\r\\nが見つかりません\nunload Form3\n",
       {}},
      {"a link to a data file is that file",
       {"Files=1", "File1=\\DATA\\LINKED.BIN"},
       opened + "Form3.Label3.Caption = 1 / 1\nunload Form3\n",
       {"Wave00001.WAV"}},
      {"a link to a folder is not found",
       {"Files=1", "File1=\\DATA\\FOLDER.LNK"},
       opened + "Form3.Label3.Caption = 1 / 1\nmsgbox [Critical OkOnly] Tavrolin: " + root +
           "/Data/Folder.lnk\\r\\nが見つかりません\nunload Form3\n",
       {}},
      {"a link to nothing is not found",
       {"Files=1", "File1=\\DATA\\DANGLING.BIN"},
       opened + "Form3.Label3.Caption = 1 / 1\nmsgbox [Critical OkOnly] Tavrolin: " + root +
           "/Data/Dangling.bin\\r\\nが見つかりません\nunload Form3\n",
       {}},
      {"an empty data file: no message, on to the next",
       {"Files=2", "File1=\\DATA\\EMPTY.BIN", "File2=\\MOVIE\\OPENING.BIN"},
       opened + "Form3.Label3.Caption = 1 / 2\nForm3.Label3.Caption = 2 / 2\nunload Form3\n",
       {"Wave00001.WAV"}},
  };
  // Only fs_ and drive_ are shared between rows. The output folder is emptied and backend,
  // application and form are made anew, so no wave, transcript line or counter carries over into
  // the next row.
  for (const Row& row : rows) {
    EmptyOut();
    HeadlessBackend backend;
    forms::Application app(backend);
    Form3 form(app, fs_, drive_);
    form.Main(Settings(row.settings), "Q:", out_);
    EXPECT_EQ(Outline(backend), row.outline) << row.label;
    EXPECT_EQ(Written(), row.written) << row.label;
  }
}

// Each value used to cost two passes over the whole settings file, so a file
// of many entries took minutes.
TEST_F(Form3MemoryTest, ARunOpensItsSettingsFileOnce) {
  std::vector<std::string> opened;
  // Wraps fs_ with no faults set and is used just for its log. Only the form gets the wrapper:
  // Settings writes through fs_ and drive_ looks names up there, so neither adds to the list.
  files::testing::FaultFileSystem logged(fs_, {}, [&opened](std::string_view line) {
    if (line.starts_with("open ")) opened.emplace_back(line);
  });
  HeadlessBackend backend;
  forms::Application app(backend);
  Form3 form(app, logged, drive_);
  form.Main(Settings({"Name=Disc", "Files=3", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN",
                      "File3=\\MOVIE\\OPENING.BIN"}),
            "Q:", out_);
  // Exactly one open for the settings, then one for each data file in the order of the entries.
  // Reading a value by opening the settings again would show up as a further "open a.ini".
  EXPECT_EQ(opened, (std::vector<std::string>{"open a.ini", "open Music.bin", "open voice.BIN",
                                              "open Opening.bin"}));
  EXPECT_EQ(Written().size(), 6u);
}

TEST_F(Form3Test, AFailedScanEndsTheRunWithItsOwnMessageOnly) {
  // The output folder is never created, so the first wave can't be written. The outline must then
  // hold a single box and no "2 / 2": the failure ends the run instead of moving on to the second
  // entry.
  form_.Main(Settings({"Files=2", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN"}),
             "Q:", scratch_ / "no-such-folder");
  EXPECT_EQ(Outline(backend_),
            "load Form3\nForm3.lblTitle.Caption = \"\"\nshow Form3 modeless\nForm3.Label3.Caption "
            "= 1 / 2\n"
            "msgbox [Critical OkOnly] Tavrolin: 書き込み先ファイルがオープンできません。\nunload "
            "Form3\n");
}

TEST_F(Form3Test, StopInTheFirstOfThreePasses) {
  // Events: start text, first refresh, then the one before the first wave's copy.
  backend_.ClickAtEventsStep(3, "Form3", "Command1");
  form_.Main(Settings({"Files=3", "File1=\\DATA\\MUSIC.BIN", "File2=\\DATA\\VOICE.BIN",
                       "File3=\\MOVIE\\OPENING.BIN"}),
             "Q:", out_);
  EXPECT_EQ(Outline(backend_),
            "load Form3\nForm3.lblTitle.Caption = \"\"\nshow Form3 modeless\nForm3.Label3.Caption "
            "= 1 / 3\n"
            "unload Form3\n");
  // The click comes before the first wave is copied, yet that wave is there in full: a stop lets
  // the wave in hand finish and starts no other.
  EXPECT_EQ(FolderNames(out_), std::vector<std::string>{"Wave00001.WAV"});
  EXPECT_EQ(ReadBytes(out_ + "/Wave00001.WAV"), waves_[0]);
}

// A stop handled in the refresh after the end of the data was found used to be
// cleared by the next pass, and the run went on with the next entry.
TEST_F(Form3Test, StopAfterThePassReachedTheEndOfItsDataEndsTheRun) {
  // A 29-byte file ends at its first pass, whose refresh is the second events step.
  backend_.ClickAtEventsStep(2, "Form3", "Command1");
  // The tiny file holds no wave, and Music.bin after it holds two. If the stop were lost, the
  // outline would gain a "2 / 2" line and the output folder two files.
  form_.Main(Settings({"Files=2", "File1=\\DATA\\TINY.BIN", "File2=\\DATA\\MUSIC.BIN"}),
             "Q:", out_);
  EXPECT_EQ(Outline(backend_),
            "load Form3\nForm3.lblTitle.Caption = \"\"\nshow Form3 modeless\nForm3.Label3.Caption "
            "= 1 / 2\n"
            "unload Form3\n");
  EXPECT_TRUE(FolderNames(out_).empty());
}

TEST_F(Form3Test, SecondRunNumbersFromOneAgain) {
  const std::string settings = Settings({"Files=1", "File1=\\DATA\\VOICE.BIN"});
  form_.Main(settings, "Q:", out_);
  // Leaves only the second run in the transcript, which the fixed positions checked at the end
  // rely on.
  backend_.ClearTranscript();
  form_.Main(settings, "Q:", out_);
  std::vector<std::string> statuses;
  for (const std::string& line : backend_.Lines()) {
    // Label1 also carries the search text, which has dots of its own; leaving that out keeps just
    // the captions that name a wave being written.
    if (line.starts_with("Form3.Label1.Caption = ") && line.find("...") != std::string::npos &&
        line.find("検索中") == std::string::npos) {
      statuses.push_back(line.substr(std::string("Form3.Label1.Caption = ").size()));
    }
  }
  // Numbers start at 1 again although the same form has already counted three waves; a count
  // carried over would begin at 4.
  EXPECT_EQ(statuses, (std::vector<std::string>{"1... Wave00001.WAV", "2... Wave00002.WAV",
                                                "3... Wave00003.WAV"}));
  EXPECT_EQ(backend_.Lines()[1], "Form3.Label1.Caption = \"\"");
  EXPECT_EQ(backend_.Lines()[2], "Form3.Label2.Caption = \"\"");
  // Centred by the outer size: (15360 - 4410) / 2, (11520 - 2310) / 2.
  EXPECT_EQ(backend_.Lines()[3], "Form3.Move 5475 4605");
}

// Counts the waves the scan meets without writing them.
class CountingSink final : public engine::WaveSink {
 public:
  // Keeps the latest number rather than a tally. The two agree as long as waves are numbered from
  // 1 without gaps.
  void WaveDone(const engine::WaveRecord& wave) override { last = wave.number; }
  std::int32_t last = 0;
};

// The count has to stay within a signed 16-bit number, whose highest value is 32767, so one wave
// more is the smallest input that goes past it.
TEST_F(Form3Test, The32768thWaveOfARunIsAnAccessError) {
  // 32768 waves of 16 bytes ("RIFF", size 8, "WAVEfmt", one body byte).
  testing::DataBuilder data;
  for (int i = 0; i < 32768; ++i) data.Add(testing::Wave(8));
  scratch_.Write("disc/Many.bin", data.Fill(40, 2).Build());
  CountingSink sink;
  // Listing only, so the run doesn't have to write tens of thousands of files. The form is given
  // the sink's address, so the sink must outlive the call to Main.
  form_.SetScanOptions({engine::OutputMode::ListOnly, &sink});
  backend_.SetEventsLines(headless::EventsLines::Drop);
  form_.Main(Settings({"Files=2", "File1=\\MANY.BIN", "File2=\\DATA\\MUSIC.BIN"}), "Q:", out_);

  // The wave that goes over the limit is neither reported to the sink nor counted: both stay at
  // 32767.
  EXPECT_EQ(sink.last, 32767);
  EXPECT_EQ(form_.WaveCount, 32767);
  ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
  EXPECT_EQ(backend_.MessageBoxes()[0].text, "ファイルアクセスエラーです。");
  const auto& lines = backend_.Lines();
  // The error ends the whole run, not just this file: the second entry's pass never starts, and
  // the form is still unloaded as the last step.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Form3.Label3.Caption = 2 / 2"), 0);
  EXPECT_EQ(lines.back(), "unload Form3");
}

}  // namespace
}  // namespace tavrolin::runs

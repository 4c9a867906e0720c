#include "runs/form2.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "files/testing/fault_file_system.h"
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

class Form2Test : public ::testing::Test {
 protected:
  Form2Test() : app_(backend_), form_(app_, files::NativeFileSystem()) {
    out_ = scratch_.MakeFolder("out");
  }

  ScratchFolder scratch_;
  std::string out_;
  HeadlessBackend backend_;
  forms::Application app_;
  Form2 form_;
};

TEST_F(Form2Test, OneWaveFromLoadToUnload) {
  const Bytes wave = MonoWave(20);
  const std::string source = scratch_.Write("data.bin", DataFile({wave}));
  form_.Main(source, out_);

  // 117 bytes: the first refresh at a = 9, the one after the wave at a = 17.
  // Centred by the outer size: (15360 - 4410) / 2, (11520 - 1800) / 2.
  EXPECT_EQ(backend_.Transcript(),
            "load Form2\n"
            "Form2.Label1.Caption = \"\"\n"
            "Form2.Label2.Caption = \"\"\n"
            "Form2.Move 5475 4860\n"
            "show Form2 modeless\n"
            "Form2.Focus = Command1\n"
            "Form2.Label1.Caption = 検索中...\n"
            "events\n"
            "Form2.Label2.Caption = 7.7%\n"
            "events\n"
            "Form2.Label1.Caption = 1... Wav00001.WAV\n"
            "events\n"
            "Form2.Label2.Caption = 14.5%\n"
            "events\n"
            "unload Form2\n");
  EXPECT_EQ(ReadBytes(out_ + "/Wav00001.WAV"), wave);
  EXPECT_FALSE(form_.Loaded());
}

TEST_F(Form2Test, StopPressedMidCopyCompletesThatWaveOnly) {
  // Three chunks of copy; the stop comes before the second.
  const Bytes first = MonoWave(70000);
  const std::string source = scratch_.Write("data.bin", DataFile({first, MonoWave(100)}));
  std::string statusAtStop;
  std::uintmax_t writtenAtStop = 0;
  // Events: start text, first refresh, then one before each chunk.
  backend_.AtEventsStep(4, [&] {
    statusAtStop = form_.Label1().Caption();
    writtenAtStop = std::filesystem::file_size(out_ + "/Wav00001.WAV");  // throws if absent
  });
  backend_.ClickAtEventsStep(4, "Form2", "Command1");
  form_.Main(source, out_);

  EXPECT_EQ(statusAtStop, "1... Wav00001.WAV");
  // Mid-copy: the file stands, and at most the first chunk is on disk (native
  // files gather the chunks' bytes before writing them), or all of it when
  // it was written ahead and only then given its name.
  EXPECT_GE(writtenAtStop, 15u);
  if (writtenAtStop != first.size()) {
    EXPECT_LE(writtenAtStop, 15u + 30000u);
  }
  EXPECT_EQ(ReadBytes(out_ + "/Wav00001.WAV"), first);
  EXPECT_FALSE(std::filesystem::exists(out_ + "/Wav00002.WAV"));
  EXPECT_TRUE(backend_.MessageBoxes().empty());
  EXPECT_FALSE(form_.Loaded());
}

TEST_F(Form2Test, SecondRunStartsAtOneAndReplacesTheFirstRunsFiles) {
  const Bytes longWave = MonoWave(500, 1);
  const Bytes secondWave = MonoWave(40, 2);
  const Bytes shortWave = MonoWave(30, 3);
  form_.Main(scratch_.Write("a.bin", DataFile({longWave, secondWave})), out_);
  backend_.ClearTranscript();
  form_.Main(scratch_.Write("b.bin", DataFile({shortWave})), out_);

  EXPECT_EQ(ReadBytes(out_ + "/Wav00001.WAV"), shortWave);
  EXPECT_EQ(ReadBytes(out_ + "/Wav00002.WAV"), secondWave);
  // The window comes back fresh: loaded anew, labels emptied, centred.
  ASSERT_GE(backend_.Lines().size(), 4u);
  EXPECT_EQ(backend_.Lines()[0], "load Form2");
  EXPECT_EQ(backend_.Lines()[1], "Form2.Label1.Caption = \"\"");
  EXPECT_EQ(backend_.Lines()[2], "Form2.Label2.Caption = \"\"");
  EXPECT_EQ(backend_.Lines()[3], "Form2.Move 5475 4860");
}

TEST_F(Form2Test, FailuresAreCriticalBoxesTitledTavrolinAndTheWindowGoes) {
  struct Row {
    const char* label;
    bool sourceExists;
    const char* outDir;
    const char* message;
  };
  const Row rows[] = {
      {"no folder to write into", true, "missing", "書き込み先ファイルがオープンできません。"},
      {"the target vanished after the checks", false, "out", "ファイルがオープンできません。"},
  };
  for (const Row& row : rows) {
    HeadlessBackend backend;
    forms::Application app(backend);
    Form2 form(app, files::NativeFileSystem());
    const std::string source = row.sourceExists
                                   ? scratch_.Write("data.bin", DataFile({MonoWave(20)}))
                                   : scratch_ / "gone.bin";
    form.Main(source, scratch_ / row.outDir);

    ASSERT_EQ(backend.MessageBoxes().size(), 1u) << row.label;
    const forms::MessageBoxRequest& box = backend.MessageBoxes()[0];
    EXPECT_EQ(box.text, row.message) << row.label;
    EXPECT_EQ(box.icon, forms::MsgBoxIcon::Critical) << row.label;
    EXPECT_EQ(box.buttons, forms::MsgBoxButtons::OkOnly) << row.label;
    EXPECT_EQ(box.title, "Tavrolin") << row.label;
    EXPECT_EQ(backend.Lines().back(), "unload Form2") << row.label;
  }
}

TEST_F(Form2Test, NoWaveNoFileNoMessage) {
  form_.Main(scratch_.Write("data.bin", testing::Filler(100, 1)), out_);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
  EXPECT_TRUE(backend_.MessageBoxes().empty());
  EXPECT_EQ(backend_.Lines().back(), "unload Form2");
}

// Regression: an error from an events step escaped Main with the window,
// which has no close box, still on the screen.
TEST_F(Form2Test, AnErrorEscapingTheScanStillUnloadsTheWindow) {
  const std::string source = scratch_.Write("data.bin", DataFile({MonoWave(20)}));
  backend_.AtEventsStep(1, [] { throw std::runtime_error("window event failed"); });
  EXPECT_THROW(form_.Main(source, out_), std::runtime_error);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(backend_.Lines().back(), "unload Form2");
}

}  // namespace
}  // namespace tavrolin::runs

namespace tavrolin::runs {
namespace {

// With the menu's item checked, a byte that cannot be read no longer ends the
// run: the wave is written with a zero there, and one box tells of it.
TEST(Form2Unreadable, AnUnreadableByteEndsTheRunWithOneInformationBox) {
  testing::ScratchFolder scratch;
  const std::string out = scratch.MakeFolder("out");
  const Bytes wave = MonoWave(2000);
  const std::string source = scratch.Write("data.bin", DataFile({wave}));
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    files::testing::FaultPlan plan;
    plan.badByte = 13 + 500;  // inside the wave's body, read or mapped
    plan.damagedFrom = plan.badByte;
    files::testing::FaultFileSystem fs(files::NativeFileSystem(), plan);
    HeadlessBackend backend;
    forms::Application app(backend);
    Form2 form(app, fs);
    RunChoices choices;
    choices.skipUnreadable = skip;
    form.SetChoices(choices);
    form.Main(source, out);
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    const forms::MessageBoxRequest& box = backend.MessageBoxes()[0];
    EXPECT_EQ(box.title, "Tavrolin");
    if (!skip) {
      EXPECT_EQ(box.text, "ファイルアクセスエラーです。");
      EXPECT_EQ(box.icon, forms::MsgBoxIcon::Critical);
      continue;
    }
    EXPECT_EQ(box.text, "読み取れない部分がありました。その部分は 0 で埋めて取り出しました。");
    EXPECT_EQ(box.icon, forms::MsgBoxIcon::Information);
    // The data's sector [512, 1024) holds the byte; the wave starts at 13.
    Bytes expected = wave;
    std::fill(expected.begin() + (512 - 13), expected.begin() + (1024 - 13), std::uint8_t{0});
    EXPECT_EQ(ReadBytes(out + "/Wav00001.WAV"), expected);
  }
}

}  // namespace
}  // namespace tavrolin::runs

// What a data file that moves under the scan leaves in the outputs: only the
// bytes read before it moved, and a message when it was rewritten in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/extract_waves.h"
#include "support/platform.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

// The native file system whose outputs run action once, just before the
// second write of at least bigWrite bytes: another program at work while a
// slow write is under way.
class MeddlingFileSystem final : public files::FileSystem {
 public:
  MeddlingFileSystem(std::size_t bigWrite, std::function<void()> action)
      : bigWrite_(bigWrite), action_(std::move(action)) {}

  std::unique_ptr<files::RawFile> OpenRead(const std::string& path) override {
    return Native().OpenRead(path);
  }
  std::unique_ptr<files::RawFile> CreateNew(const std::string& path) override {
    class Output final : public files::RawFile {
     public:
      Output(std::unique_ptr<files::RawFile> inner, MeddlingFileSystem& owner)
          : inner_(std::move(inner)), owner_(owner) {}
      std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_->Read(buffer); }
      void Write(std::span<const std::uint8_t> data) override {
        if (data.size() >= owner_.bigWrite_ && ++owner_.bigWrites_ == 2 && owner_.action_) {
          std::exchange(owner_.action_, {})();
        }
        inner_->Write(data);
      }
      std::int64_t Position() const override { return inner_->Position(); }
      void Seek(std::int64_t offset) override { inner_->Seek(offset); }
      std::int64_t Length() override { return inner_->Length(); }
      void Close() override { inner_->Close(); }
      bool FavoursLargeWrites() const override { return true; }
      void Truncate(std::int64_t length) override { inner_->Truncate(length); }

     private:
      std::unique_ptr<files::RawFile> inner_;
      MeddlingFileSystem& owner_;
    };
    return std::make_unique<Output>(Native().CreateNew(path), *this);
  }
  std::int64_t Length(const std::string& path) override { return Native().Length(path); }
  files::EntryInfo Inspect(const std::string& path) override { return Native().Inspect(path); }
  std::vector<files::FolderEntry> ListFolder(const std::string& folder) override {
    return Native().ListFolder(folder);
  }
  void Remove(const std::string& path) override { Native().Remove(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return Native().SameFile(a, b);
  }
  std::string Join(std::string_view dir, std::string_view name) const override {
    return Native().Join(dir, name);
  }
  files::PathStyle Style() const override { return Native().Style(); }

 private:
  static files::FileSystem& Native() { return files::NativeFileSystem(); }
  std::size_t bigWrite_;
  int bigWrites_ = 0;
  std::function<void()> action_;
};

class MovingData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kOnWindows) GTEST_SKIP() << "Windows refuses to cut or rewrite a mapped file";
    MakeFolder(dir_ / "out");
    wave_ = Wave(3000000, 7);
    data_ = DataBuilder().Fill(4000, 1).Add(wave_).Fill(70000, 2).Build();
    WriteBytes(dir_ / "data.bin", data_);
  }

  std::string Run(MeddlingFileSystem& fs, int threads) {
    Transcript transcript;
    RecordingHost host(transcript);
    engine::ScanOptions options;
    options.threads = threads;
    engine::ExtractWaves(fs, dir_ / "data.bin", dir_ / "out", "Wav", host, options);
    return transcript.Text();
  }

  TempDir dir_;
  Bytes wave_;
  Bytes data_;
};

// A cut during a slowed write used to leave zeros from the cut to the end of
// that write: the length was checked before each write only.
TEST_F(MovingData, ACutDuringAWriteLeavesOnlyTheBytesBeforeIt) {
  const std::string data = dir_ / "data.bin";
  const off_t cut = 4000 + 1500000 + 123;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    WriteBytes(data, data_);
    ::unlink((dir_ / "out/Wav00001.WAV").c_str());
    MeddlingFileSystem fs(100000, [&] { ASSERT_EQ(::truncate(data.c_str(), cut), 0); });
    const std::string transcript = Run(fs, threads);
    EXPECT_NE(transcript.find("MsgBox ファイルアクセスエラーです。"), std::string::npos)
        << transcript;
    const Bytes written = ReadBytes(dir_ / "out/Wav00001.WAV");
    ASSERT_LE(written.size(), static_cast<std::size_t>(cut - 4000));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), wave_.begin()))
        << "bytes not read reached the output";
  }
}

// A data file rewritten in place was never noticed.
TEST_F(MovingData, ARewriteDuringTheScanIsReported) {
  const std::string data = dir_ / "data.bin";
  MeddlingFileSystem fs(100000, [&] {
    std::fstream file(data, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.seekp(10);
    file.write("junk", 4);
    ASSERT_TRUE(file.flush().good());
  });
  Transcript transcript;
  RecordingHost host(transcript);
  struct Notes final : engine::FailureNotes {
    void FailureCause(const std::string& path, const std::string& reason) override {
      said = path + ": " + reason;
    }
    std::string said;
  } notes;
  engine::ScanOptions options;
  options.failureNotes = &notes;
  engine::ExtractWaves(fs, data, dir_ / "out", "Wav", host, options);
  EXPECT_NE(transcript.Text().find("MsgBox ファイルアクセスエラーです。"), std::string::npos);
  EXPECT_EQ(notes.said, data + ": file changed as we read it");
  // The waves written stay, as they were read.
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV").size(), wave_.size());
}

}  // namespace
}  // namespace tavrolin::testing

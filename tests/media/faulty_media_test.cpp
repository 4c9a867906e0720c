// Damaged media for real: a FUSE file system of our own serves a data file
// whose reads fail with EIO in one range, or whose server dies mid-scan.
// The mapped file must turn each into the access error, never a SIGBUS.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "faulty_mount.h"
#include "files/file_system.h"
#include "run_program.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kMebibyte = 1 << 20;
// The wave's 'R' and the first bytes of its header end one page, the rest of
// the header begins the next, so that a failed page can cut a header in two.
constexpr std::int64_t kWaveAt = kMebibyte - 6;
constexpr std::int32_t kRiffSize = 400000;
constexpr std::int64_t kWaveEnd = kWaveAt + kRiffSize + 8;

Outcome RunTavrolin(std::vector<std::string> arguments, const TempDir& dir) {
  arguments.insert(arguments.begin(), TAVROLIN_BINARY);
  return RunProgram(std::move(arguments), dir.Path());
}

class FaultyMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    wave_ = Wave(kRiffSize, 9);
    data_ = DataBuilder()
                .Fill(static_cast<std::size_t>(kWaveAt), 1)
                .Add(wave_)
                .Fill(static_cast<std::size_t>(2 * kMebibyte), 1)
                .Build();
    WriteBytes(dir_ / "source.bin", data_);
    MakeFolder(dir_ / "out");
  }

  // Mounts the data with faults; tests skip where its Problem() says FUSE cannot work.
  std::unique_ptr<FaultyMount> Mount(MediaFaults faults) const {
    return std::make_unique<FaultyMount>(dir_ / "source.bin", dir_ / "media", faults);
  }

  std::vector<std::string> Written() const { return ListFolder(dir_ / "out"); }

  TempDir dir_;  // before the mount, so that the mount goes first
  Bytes wave_;
  Bytes data_;
};

// The command line speaks the language of its locale.
constexpr const char* kAccessErrors[] = {"ファイルアクセスエラーです。\n", "File access error.\n"};

// Whether err starts with the access error's message, then names the data
// file with the reason (a page failed: EIO; the server gone: EIO, or the
// lost connection when the length is asked).
bool StartsWithAccessError(const std::string& err, const std::string& dataFile) {
  return (err.rfind(kAccessErrors[0], 0) == 0 || err.rfind(kAccessErrors[1], 0) == 0) &&
         (err.find("\ntavrolin: " + dataFile + ": Input/output error\n") != std::string::npos ||
          err.find("\ntavrolin: " + dataFile + ": Transport endpoint is not connected\n") !=
              std::string::npos);
}

// Each kind of damage the scan can meet, for both commands that read.
TEST_F(FaultyMedia, SearchAndListGiveTheAccessErrorWhereverAPageFails) {
  struct Row {
    const char* label;
    MediaFaults faults;
    bool nothingWritten;  // the damage comes before the wave's header is taken
    bool listReadsIt;     // a listing reads no body of its own
  };
  const Row rows[] = {
      {"a page of the scan", {kMebibyte / 2, kMebibyte / 2 + kPage, -1}, true, true},
      {"the page holding the second half of a wave's header",
       {kMebibyte, kMebibyte + kPage, -1},
       true,
       true},
      {"a page of a wave's body", {kWaveAt + 200000, kWaveAt + 200000 + kPage, -1}, false, false},
      {"the server gone after the wave", {-1, -1, kWaveEnd + kMebibyte}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(dir_ / "out");
    MakeFolder(dir_ / "out");
    // The thorough scan with threads searching ahead is where a page failing
    // in another thread used to reach the output as zeros.
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{}, std::vector<std::string>{"--thorough", "--threads", "4"}}) {
      std::filesystem::remove_all(dir_ / "out");
      MakeFolder(dir_ / "out");
      auto mount = Mount(row.faults);
      if (!mount->Problem().empty()) GTEST_SKIP() << mount->Problem();
      std::vector<std::string> arguments{"search", mount->File(), "-o", dir_ / "out"};
      arguments.insert(arguments.end(), how.begin(), how.end());
      Outcome search = RunTavrolin(arguments, dir_);
      EXPECT_EQ(search.status, 1) << search.err;
      EXPECT_TRUE(StartsWithAccessError(search.err, mount->File())) << search.err;
      if (row.nothingWritten) {
        EXPECT_TRUE(Written().empty());
      } else if (!Written().empty()) {
        // The wave stays as far as it was written. How much of it is the
        // wave's own is up to the kernel and the threads that search ahead:
        // the kernel fails whole folios of the page cache around a bad page
        // (64 KiB here) and every read once the server is gone; a page that
        // fails in a searching thread while the scan's thread writes it used
        // to go out as zeros: the file is cut back to the bytes read.
        EXPECT_EQ(Written(), std::vector<std::string>{"Wav00001.WAV"});
        Bytes written = ReadBytes(dir_ / "out/Wav00001.WAV");
        ASSERT_LE(written.size(), wave_.size());
        ASSERT_GE(written.size(), 15u);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), wave_.begin()))
            << "a byte that was not read reached the output";
      }
    }
    if (!row.listReadsIt) continue;
    auto mount = Mount(row.faults);
    if (!mount->Problem().empty()) GTEST_SKIP() << mount->Problem();
    Outcome list = RunTavrolin({"list", mount->File()}, dir_);
    EXPECT_EQ(list.status, 1) << list.err;
    EXPECT_TRUE(StartsWithAccessError(list.err, mount->File())) << list.err;
  }
}

// The same mount without faults serves the data whole: what fails above is
// the damage, not the mount.
TEST_F(FaultyMedia, AnUndamagedMountGivesTheWave) {
  auto mount = Mount(MediaFaults{});
  if (!mount->Problem().empty()) GTEST_SKIP() << mount->Problem();
  Outcome search = RunTavrolin({"search", mount->File(), "-o", dir_ / "out", "-q"}, dir_);
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.err, "");
  EXPECT_EQ(ReadBytes(dir_ / "out/Wav00001.WAV"), wave_);
}

// A page that fails in a thread other than the scan's (as when pages are read
// ahead) reads as zeros there, and the file says so to whoever checks.
TEST_F(FaultyMedia, APageThatFailsInAnotherThreadIsRecordedForTheFile) {
  const std::int64_t bad = kMebibyte / 2;
  auto mount = Mount(MediaFaults{bad, bad + kPage, -1});
  if (!mount->Problem().empty()) GTEST_SKIP() << mount->Problem();
  auto file = files::NativeFileSystem().OpenRead(mount->File());
  std::span<const std::uint8_t> mapped = file->Map();
  ASSERT_EQ(mapped.size(), data_.size());
  std::uint8_t seen = 0xee;
  std::thread reader([&] { seen = *static_cast<const volatile std::uint8_t*>(&mapped[bad + 7]); });
  reader.join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(mapped[bad - 1], data_[bad - 1]);
  file->CheckIntact(bad);
  try {
    file->CheckIntact(bad + 8);
    ADD_FAILURE() << "the failed page was not noticed";
  } catch (const files::FileError& error) {
    EXPECT_EQ(error.Code(), EIO);
  }
  // Reading instead of mapping fails at once.
  Bytes buffer(16);
  file->Seek(bad);
  EXPECT_THROW(file->Read(buffer), files::FileError);
  file->Close();
}

}  // namespace
}  // namespace tavrolin::testing

// The Windows file layer on a real (Wine or Windows) file system.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "files/file_system.h"

namespace {

namespace fs = std::filesystem;
using tavrolin::files::EntryKind;
using tavrolin::files::FileError;
using tavrolin::files::NativeFileSystem;

// The file layer is called with UTF-8 paths, while the tests build their names as wide strings, so
// each path passes through here first.
std::string Narrow(const std::wstring& text) { return tavrolin::encoding::WideToUtf8(text); }

// Gives each test a scratch folder under the temp path. Files are prepared through the standard
// library and plain Win32 calls, so the layer under test isn't used to build its own input, except
// where a test is about creating files.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps runs going on at the same time apart, and the tick count separates the
    // tests within one process.
    folder_ = fs::path(temp) / (L"tavrolin-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // With an error code passed in, a folder that cannot be opened gives an empty loop instead of
    // an exception.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      // DeleteFileW refuses a file marked read-only, which one test creates, so the attributes are
      // cleared before the tree is removed.
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_, ignored);
  }
  // UTF-8 path of a name in the scratch folder.
  std::string At(const std::wstring& name) const { return Narrow((folder_ / name).wstring()); }
  void Make(const std::wstring& name, const std::string& bytes, DWORD attributes = 0) {
    // The stream is a temporary, closed at the end of this statement. The attributes must come
    // afterwards, since a file already marked read-only could not be opened for writing.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    if (attributes != 0) SetFileAttributesW((folder_ / name).c_str(), attributes);
  }

  fs::path folder_;
};

TEST_F(Win32FileSystemTest, InspectTellsKindAndAttributesOfOneName) {
  Make(L"plain.bin", "x");
  Make(L"hidden.bin", "x", FILE_ATTRIBUTE_HIDDEN);
  Make(L"system.bin", "x", FILE_ATTRIBUTE_SYSTEM);
  Make(L"readonly.bin", "x", FILE_ATTRIBUTE_READONLY);
  Make(L"日本語の名前.bin", "x");
  fs::create_directories(folder_ / "folder");
  // The two pattern rows would match plain.bin if the name reached a wildcard search such as
  // FindFirstFileW unchecked, so Missing shows that no expansion takes place.
  struct Row {
    const char* label;
    std::wstring name;
    EntryKind kind;
    bool hidden, system;
  } rows[] = {
      {"plain file", L"plain.bin", EntryKind::Regular, false, false},
      {"hidden file", L"hidden.bin", EntryKind::Regular, true, false},
      {"system file", L"system.bin", EntryKind::Regular, false, true},
      {"read-only file", L"readonly.bin", EntryKind::Regular, false, false},
      {"name outside the ANSI code page's reach", L"日本語の名前.bin", EntryKind::Regular, false,
       false},
      {"folder", L"folder", EntryKind::Directory, false, false},
      {"nothing", L"missing.bin", EntryKind::Missing, false, false},
      {"missing folder on the way", L"nowhere\\x.bin", EntryKind::Missing, false, false},
      {"wildcard matching a file is taken literally", L"plain.*", EntryKind::Missing, false, false},
      {"question mark likewise", L"plain.bi?", EntryKind::Missing, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto info = NativeFileSystem().Inspect(At(row.name));
    EXPECT_EQ(info.kind, row.kind);
    EXPECT_EQ(info.hidden, row.hidden);
    EXPECT_EQ(info.system, row.system);
  }
}

TEST_F(Win32FileSystemTest, ListFolderNamesEveryEntryWithItsKind) {
  Make(L"plain.bin", "x");
  Make(L"hidden.bin", "x", FILE_ATTRIBUTE_HIDDEN);
  Make(L"日本語の名前.bin", "x");
  fs::create_directories(folder_ / "folder");
  // The map sorts by name, so the order of the listing doesn't matter, while comparing whole maps
  // still catches an extra entry such as "." or "..".
  std::map<std::string, EntryKind> listed;
  for (const auto& entry : NativeFileSystem().ListFolder(Narrow(folder_.wstring())))
    listed[entry.name] = entry.kind;
  EXPECT_EQ(listed, (std::map<std::string, EntryKind>{{"folder", EntryKind::Directory},
                                                      {"hidden.bin", EntryKind::Regular},
                                                      {"plain.bin", EntryKind::Regular},
                                                      {"日本語の名前.bin", EntryKind::Regular}}));
  // An empty folder is a valid, empty result; only a folder that isn't there is an error.
  EXPECT_TRUE(NativeFileSystem().ListFolder(At(L"folder")).empty());
  EXPECT_THROW(NativeFileSystem().ListFolder(At(L"missing")), FileError);
}

TEST_F(Win32FileSystemTest, PositionsAndLengthsPastFourGibibytes) {
  // This is 4294968297. Cut to 32 bits it would become 1001, so a truncated offset would show up
  // as a wrong position or length.
  const std::int64_t beyond = (std::int64_t{1} << 32) + 1001;
  const std::string path = At(L"big.bin");
  {
    auto file = NativeFileSystem().CreateNew(path);
    file->Seek(beyond);
    const std::uint8_t bytes[] = {'R', 'I', 'F', 'F'};
    file->Write(bytes);
    EXPECT_EQ(file->Position(), beyond + 4);
    file->Close();
  }
  EXPECT_EQ(NativeFileSystem().Length(path), beyond + 4);
  auto file = NativeFileSystem().OpenRead(path);
  EXPECT_EQ(file->Length(), beyond + 4);
  file->Seek(beyond);
  // Filled with 0xEE so that the four trailing zeros can only have come from Read.
  std::vector<std::uint8_t> buffer(8, 0xEE);
  // A read past the end is no failure: the rest is zero and the position moves on anyway.
  EXPECT_EQ(file->Read(buffer), 4u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0}));
  EXPECT_EQ(file->Position(), beyond + 8);
  file->Close();
}

TEST_F(Win32FileSystemTest, MapShowsTheWholeFileAndNothingForAnEmptyOne) {
  Make(L"data.bin", "RIFF and more");
  Make(L"empty.bin", "");
  auto file = NativeFileSystem().OpenRead(At(L"data.bin"));
  const auto view = file->Map();
  EXPECT_EQ(std::string(view.begin(), view.end()), "RIFF and more");
  file->Close();
  // The temporary file object lives until the end of the full expression, so the view is examined
  // while its file still exists.
  EXPECT_TRUE(NativeFileSystem().OpenRead(At(L"empty.bin"))->Map().empty());
}

// A native file may keep its reader waiting, so the scan reads it through its
// waiting helper; pages already touched are at hand and need no helper.
TEST_F(Win32FileSystemTest, MappedPagesAreAtHandOnlyOnceTouched) {
  // 1 MiB is 256 pages of 4096 bytes, so the half touched below is 128 pages.
  constexpr std::size_t kBytes = 1 << 20;
  Make(L"data.bin", std::string(kBytes, 'x'));
  auto file = NativeFileSystem().OpenRead(At(L"data.bin"));
  EXPECT_TRUE(file->MayWait());
  EXPECT_FALSE(file->AtHand(0, 4096)) << "nothing is mapped yet";
  const auto view = file->Map();
  // Fatal on a mismatch, because the loop below indexes the view without a bounds check.
  ASSERT_EQ(view.size(), kBytes);
  EXPECT_FALSE(file->AtHand(0, kBytes));
  std::uint64_t sum = 0;
  // One read per page is enough to bring it in: offsets 0, 4096 and so on up to 520192. Checking
  // the sum keeps the reads from being optimized away.
  for (std::size_t at = 0; at < kBytes / 2; at += 4096) sum += view[at];
  EXPECT_EQ(sum, std::uint64_t{'x'} * (kBytes / 2 / 4096));
  EXPECT_TRUE(file->AtHand(0, kBytes / 2));
  // Neither number is a multiple of the page size, and the range crosses from the first page into
  // the second.
  EXPECT_TRUE(file->AtHand(100, 5000));
  EXPECT_FALSE(file->AtHand(0, kBytes)) << "the second half was never touched";
  EXPECT_FALSE(file->AtHand(0, kBytes + 1)) << "past the end of the view";
  file->Close();
}

TEST_F(Win32FileSystemTest, CreateNewRefusesWhatStandsAndRemoveSparesFolders) {
  Make(L"old.WAV", "old");
  EXPECT_THROW(NativeFileSystem().CreateNew(At(L"old.WAV")), FileError);
  // A folder can hold the very name an output file wants, so creating must fail on it just as on a
  // file.
  fs::create_directories(folder_ / "Wav00001.WAV");
  EXPECT_THROW(NativeFileSystem().CreateNew(At(L"Wav00001.WAV")), FileError);
  EXPECT_THROW(NativeFileSystem().Remove(At(L"Wav00001.WAV")), FileError);
  // Throwing is not enough; the folder must also still be there after the refused removal.
  EXPECT_TRUE(fs::is_directory(folder_ / "Wav00001.WAV"));
  Make(L"hidden.WAV", "x", FILE_ATTRIBUTE_HIDDEN);
  NativeFileSystem().Remove(At(L"hidden.WAV"));
  EXPECT_FALSE(fs::exists(folder_ / "hidden.WAV"));
  EXPECT_THROW(NativeFileSystem().OpenRead(At(L"missing.bin")), FileError);
  EXPECT_THROW(NativeFileSystem().OpenRead(At(L"Wav00001.WAV")), FileError)
      << "a folder is no data file";
}

TEST_F(Win32FileSystemTest, SameFileWhateverTheSpelling) {
  Make(L"Data.bin", "x");
  Make(L"Other.bin", "x");
  EXPECT_TRUE(NativeFileSystem().SameFile(At(L"Data.bin"), At(L"DATA.BIN")));
  // No folder "sub" exists. Windows resolves ".." in the text of the path before looking at the
  // disk, so the spelling still leads to Data.bin.
  EXPECT_TRUE(NativeFileSystem().SameFile(At(L"Data.bin"), At(L"sub\\..\\Data.bin")));
  EXPECT_TRUE(NativeFileSystem().SameFile(At(L"Data.bin"), At(L".\\Data.bin")));
  EXPECT_FALSE(NativeFileSystem().SameFile(At(L"Data.bin"), At(L"Other.bin")));
  // A missing file compares as different and doesn't throw.
  EXPECT_FALSE(NativeFileSystem().SameFile(At(L"Data.bin"), At(L"missing.bin")));
  EXPECT_EQ(NativeFileSystem().Join("C:\\out", "Wav00001.WAV"), "C:\\out\\Wav00001.WAV");
}

}  // namespace

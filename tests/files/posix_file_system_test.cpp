#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "support/platform.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using files::EntryKind;
using files::FileError;
using files::RawFile;

files::FileSystem& Native() { return files::NativeFileSystem(); }

class PosixFileSystem : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below need no platform check of
  // their own.
  void SetUp() override {
    if (kOnWindows) GTEST_SKIP() << "the POSIX file layer; Windows has Win32FileSystemTest";
  }
};

TEST_F(PosixFileSystem, ReadPastTheEndZeroFillsAndStillAdvances) {
  TempDir dir;
  WriteBytes(dir / "f", {1, 2, 3, 4, 5});
  auto file = Native().OpenRead(dir / "f");
  // Filled with 0xee so that the zeros expected below must have been written by Read.
  Bytes buffer(4, 0xee);
  file->Seek(3);
  EXPECT_EQ(file->Read(buffer), 2u);
  EXPECT_EQ(buffer, (Bytes{4, 5, 0, 0}));
  // The position moves by the size asked for, not by the bytes found: 3 + 4 = 7 in a file of 5
  // bytes.
  EXPECT_EQ(file->Position(), 7);
  buffer.assign(3, 0xee);
  EXPECT_EQ(file->Read(buffer), 0u);
  EXPECT_EQ(buffer, (Bytes{0, 0, 0}));
  EXPECT_EQ(file->Position(), 10);
  EXPECT_EQ(file->Length(), 5);
  file->Close();
}

TEST_F(PosixFileSystem, SixtyFourBitPositionsInASparseFile) {
  TempDir dir;
  // Just above 4 GiB: cut to 32 bits this would be 3, so a truncated offset would show up in the
  // position and the length.
  const std::int64_t far = (std::int64_t{1} << 32) + 3;
  {
    auto file = Native().CreateNew(dir / "sparse");
    file->Seek(far);
    file->Write(Bytes{7, 8});
    EXPECT_EQ(file->Position(), far + 2);
    file->Close();
  }
  EXPECT_EQ(Native().Length(dir / "sparse"), far + 2);
  auto file = Native().OpenRead(dir / "sparse");
  // Starts one byte before the written data, inside the hole, which reads as 0.
  file->Seek(far - 1);
  Bytes buffer(3);
  file->Read(buffer);
  EXPECT_EQ(buffer, (Bytes{0, 7, 8}));
}

TEST_F(PosixFileSystem, CreateNewRefusesAnythingThatStandsThere) {
  TempDir dir;
  WriteBytes(dir / "file", Text("old"));
  WriteBytes(dir / "target", Text("target"));
  fs::create_symlink(dir / "target", dir / "link");
  // A link to nothing still occupies its name. If creation followed it, the file "absent" would
  // appear, which is checked below.
  fs::create_symlink(dir / "absent", dir / "dangling");
  MakeFolder(dir / "folder");
  for (const char* name : {"file", "link", "dangling", "folder"}) {
    EXPECT_THROW(Native().CreateNew(dir / name), FileError) << name;
  }
  EXPECT_EQ(ReadBytes(dir / "target"), Text("target"));
  EXPECT_FALSE(fs::exists(dir / "absent"));
  EXPECT_THROW(Native().CreateNew(dir / "no-folder/new"), FileError);
}

// A file written unnamed shows only once published, under a name that
// nothing held; dropped unnamed, it leaves the folder as it was.
TEST_F(PosixFileSystem, UnnamedFilesShowOnlyOncePublished) {
  TempDir dir;
  std::unique_ptr<RawFile> dropped = Native().CreateUnnamed(dir.Path());
  // A null result means the file system can't do this, which is no failure, so the test is
  // skipped.
  if (dropped == nullptr) GTEST_SKIP() << "this file system has no unnamed files";
  dropped->Write(Text("never seen"));
  dropped.reset();
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  WriteBytes(dir / "taken", Text("old"));
  fs::create_symlink(dir / "absent", dir / "dangling");
  std::unique_ptr<RawFile> file = Native().CreateUnnamed(dir.Path());
  file->Write(Text("wave"));
  // The two entries are "taken" and "dangling"; the unnamed file is open and written to but not
  // listed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
  for (const char* name : {"taken", "dangling"}) {
    try {
      file->Publish(dir / name);
      // Reached only if Publish did not throw.
      ADD_FAILURE() << name << " published over";
    } catch (const FileError& error) {
      EXPECT_EQ(error.Code(), EEXIST) << name;
    }
  }
  EXPECT_EQ(ReadBytes(dir / "taken"), Text("old"));
  EXPECT_FALSE(fs::exists(dir / "absent"));
  // The two refused attempts leave the file usable, and what is written after publishing goes to
  // the same, now named, file.
  file->Publish(dir / "new");
  file->Write(Text(" and more"));
  file->Close();
  EXPECT_EQ(ReadBytes(dir / "new"), Text("wave and more"));
  // A missing folder gives null here, not an exception as with CreateNew.
  EXPECT_EQ(Native().CreateUnnamed(dir / "no-folder"), nullptr);
}

TEST_F(PosixFileSystem, InspectDoesNotFollowLinks) {
  TempDir dir;
  WriteBytes(dir / "file", {});
  WriteBytes(dir / ".hidden", {});
  MakeFolder(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link");
  struct Row {
    std::string name;
    EntryKind kind;
    bool hidden;
  };
  // A leading dot is what makes an entry hidden. "file/below" goes through a regular file as if it
  // were a folder and counts as missing, not as an error.
  const Row rows[] = {
      {"file", EntryKind::Regular, false},     {".hidden", EntryKind::Regular, true},
      {"folder", EntryKind::Directory, false}, {"link", EntryKind::Link, false},
      {"absent", EntryKind::Missing, false},   {"file/below", EntryKind::Missing, false}};
  for (const Row& row : rows) {
    auto entry = Native().Inspect(dir / row.name);
    EXPECT_EQ(entry.kind, row.kind) << row.name;
    EXPECT_EQ(entry.hidden, row.hidden) << row.name;
  }
}

TEST_F(PosixFileSystem, InspectTellsWhatALinkLeadsTo) {
  TempDir dir;
  WriteBytes(dir / "file", {});
  MakeFolder(dir / "folder");
  fs::create_symlink(dir / "file", dir / "file-link");
  // A relative target is resolved from the folder the link is in, and two links have to be
  // followed to reach the file.
  fs::create_symlink("file-link", dir / ".link-to-link");
  fs::create_symlink(dir / "folder", dir / "folder-link");
  fs::create_symlink(dir / "absent", dir / "dangling");
  // Points at itself, so following it never arrives anywhere; the expected target is Missing, as
  // for a dangling link.
  fs::create_symlink("loop", dir / "loop");
  const struct {
    const char* name;
    EntryKind target;
    bool hidden;
  } rows[] = {
      {"file", EntryKind::Regular, false},         {"file-link", EntryKind::Regular, false},
      {".link-to-link", EntryKind::Regular, true}, {"folder-link", EntryKind::Directory, false},
      {"dangling", EntryKind::Missing, false},     {"loop", EntryKind::Missing, false},
      {"folder", EntryKind::Directory, false},     {"absent", EntryKind::Missing, false},
  };
  // For an entry that is not a link, target is simply its own kind.
  for (const auto& row : rows) {
    const files::EntryInfo entry = Native().Inspect(dir / row.name);
    EXPECT_EQ(entry.target, row.target) << row.name;
    EXPECT_EQ(entry.hidden, row.hidden) << row.name;
  }
}

TEST_F(PosixFileSystem, ListFolderNamesEveryEntryWithItsKindLinksUnfollowed) {
  TempDir dir;
  WriteBytes(dir / "file", {});
  WriteBytes(dir / ".hidden", {});
  MakeFolder(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  // A map, because the order of a folder listing is not fixed. Comparing it whole also shows that
  // "." and ".." are not among the entries.
  std::map<std::string, EntryKind> listed;
  for (const files::FolderEntry& entry : Native().ListFolder(dir.Path())) {
    listed[entry.name] = entry.kind;
  }
  EXPECT_EQ(listed, (std::map<std::string, EntryKind>{{".hidden", EntryKind::Regular},
                                                      {"file", EntryKind::Regular},
                                                      {"folder", EntryKind::Directory},
                                                      {"link", EntryKind::Link}}));
  EXPECT_TRUE(Native().ListFolder(dir / "folder").empty());
  EXPECT_THROW(Native().ListFolder(dir / "absent"), FileError);
  EXPECT_THROW(Native().ListFolder(dir / "file"), FileError);
}

TEST_F(PosixFileSystem, RemoveTakesFilesAndLinksNeverFolders) {
  TempDir dir;
  WriteBytes(dir / "target", Text("x"));
  fs::create_symlink(dir / "target", dir / "link");
  MakeFolder(dir / "folder");
  // Removes the link itself; the file it points to must still be there.
  Native().Remove(dir / "link");
  EXPECT_TRUE(fs::exists(dir / "target"));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  Native().Remove(dir / "target");
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_THROW(Native().Remove(dir / "folder"), FileError);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_THROW(Native().Remove(dir / "absent"), FileError);
}

TEST_F(PosixFileSystem, SameFileWhateverTheSpelling) {
  TempDir dir;
  MakeFolder(dir / "sub");
  WriteBytes(dir / "sub/a", Text("a"));
  WriteBytes(dir / "b", Text("a"));
  // A second name for the same file, while "b" only has equal content: the answer goes by
  // identity, not by bytes. A missing file gives false rather than an exception.
  fs::create_hard_link(dir / "sub/a", dir / "hard");
  EXPECT_TRUE(Native().SameFile(dir / "sub/a", dir / "sub/../sub/./a"));
  EXPECT_TRUE(Native().SameFile(dir / "sub/a", dir / "hard"));
  EXPECT_FALSE(Native().SameFile(dir / "sub/a", dir / "b"));
  EXPECT_FALSE(Native().SameFile(dir / "sub/a", dir / "absent"));
}

TEST_F(PosixFileSystem, OpeningAFolderOrNothingFails) {
  TempDir dir;
  // POSIX open() accepts a folder for reading, so the layer has to refuse it by itself.
  EXPECT_THROW(Native().OpenRead(dir.Path()), FileError);
  EXPECT_THROW(Native().OpenRead(dir / "absent"), FileError);
  EXPECT_THROW(Native().Length(dir / "absent"), FileError);
  EXPECT_EQ(Native().Join("a/b", "c.WAV"), "a/b/c.WAV");
}

// Another program may cut a data file short while it is mapped: the pages
// gone read as zeros instead of ending the process with SIGBUS, CheckIntact
// says they are lost (CheckLength for the rest of the last page, which reads
// as zeros without a fault), and writing from the mapping fails on the data
// file's name instead of writing zeros.
// Whether the process maps the file at path, as /proc/self/maps says.
bool MappedNow(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string name = fs::canonical(path).string();
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(PosixFileSystem, LeavesOnlyTheMappingOfTheFileClosedLastForTheProcessEnd) {
  TempDir dir;
  WriteBytes(dir / "a.bin", Filler(10000, 1));
  WriteBytes(dir / "b.bin", Filler(10000, 2));
  auto before = Native().OpenRead(dir / "a.bin");
  ASSERT_FALSE(before->Map().empty());
  before->Close();
  EXPECT_FALSE(MappedNow(dir / "a.bin")) << "unmapped as it closes, unless asked";

  files::LeaveLastMappingToExit();
  auto a = Native().OpenRead(dir / "a.bin");
  ASSERT_FALSE(a->Map().empty());
  a->Close();
  EXPECT_TRUE(MappedNow(dir / "a.bin"));
  auto b = Native().OpenRead(dir / "b.bin");
  std::span<const std::uint8_t> mapped = b->Map();
  EXPECT_FALSE(MappedNow(dir / "a.bin")) << "one left at most";
  EXPECT_EQ(Bytes(mapped.begin(), mapped.end()), Filler(10000, 2));
  b->Close();
  EXPECT_TRUE(MappedNow(dir / "b.bin"));
}

// Another program may cut a data file short while it is mapped: the pages
// gone read as zeros instead of ending the process with SIGBUS, CheckIntact
// says they are lost (CheckLength for the rest of the last page, which reads
// as zeros without a fault), and writing from the mapping fails on the data
// file's name instead of writing zeros.
TEST_F(PosixFileSystem, AMappedFileThatShrinksKeepsTheProcessAndSaysSo) {
  TempDir dir;
  const std::size_t kept = 5000;  // into the second page
  Bytes data = Wave(40000 - 8, 7);
  WriteBytes(dir / "data.bin", data);
  auto file = Native().OpenRead(dir / "data.bin");
  std::span<const std::uint8_t> mapped = file->Map();
  ASSERT_EQ(mapped.size(), data.size());
  file->CheckIntact(static_cast<std::int64_t>(data.size()));

  fs::resize_file(dir / "data.bin", kept);
  // With pages of 4096 bytes the cut at 5000 falls in the second page, which ends at 8192.
  // Everything from 20000 on therefore lies in pages that are gone, and this read touches them.
  EXPECT_EQ(Bytes(mapped.begin() + 20000, mapped.end()), Bytes(data.size() - 20000, 0));
  file->CheckIntact(8192);  // the page the cut falls in reads as zeros past it, unnoticed
  // Exactly the length that is left, so the check must still pass.
  file->CheckLength(static_cast<std::int64_t>(kept));
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto check : {+[](files::RawFile&f, std::int64_t end) { f.CheckIntact(end); },
                     +[](files::RawFile&f, std::int64_t end) { f.CheckLength(end); }}) {
    try {
      check(*file, static_cast<std::int64_t>(data.size()));
      ADD_FAILURE() << "the bytes cut off were not noticed";
    } catch (const FileError& error) {
      EXPECT_EQ(error.Code(), ENODATA);
      EXPECT_NE(std::string(error.what()).find("data.bin"), std::string::npos) << error.what();
    }
  }

  // The kernel's own read of the pages gone, from a second mapping.
  auto again = Native().OpenRead(dir / "data.bin");
  // Grown back to full size first, so that the new mapping covers pages that the next cut takes
  // away again.
  fs::resize_file(dir / "data.bin", data.size());
  std::span<const std::uint8_t> remapped = again->Map();
  fs::resize_file(dir / "data.bin", kept);
  auto out = Native().CreateNew(dir / "copy.bin");
  try {
    out->Write(remapped);
    ADD_FAILURE() << "zeros were written in place of the bytes cut off";
  } catch (const FileError& error) {
    // The error must name the file that lost its bytes, not "copy.bin", which was being written.
    EXPECT_NE(std::string(error.what()).find("data.bin"), std::string::npos) << error.what();
  }
  out->Close();
  Bytes copied = ReadBytes(dir / "copy.bin");
  ASSERT_LT(copied.size(), data.size());
  // The copy may stop before or after the cut, as the rest of the cut page can still be read. With
  // 8192 bytes copied, only the first 5000 are compared.
  const std::size_t real = std::min(copied.size(), kept);
  EXPECT_EQ(Bytes(copied.begin(), copied.begin() + static_cast<std::ptrdiff_t>(real)),
            Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(real)));
  again->Close();
  file->Close();
}

}  // namespace
}  // namespace tavrolin::testing

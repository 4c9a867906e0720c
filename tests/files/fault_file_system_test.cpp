/*
 * Wraps a memory file system in one that fails on plan, and checks which call fails, what is
 * stored all the same and what gets logged. The tests look into the wrapped memory directly to see
 * what a failed write left behind.
 */
#include <gtest/gtest.h>

#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "support/transcript.h"

namespace tavrolin::files::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FaultFileSystem, FailsTheNthCallOfEachKind) {
  MemoryFileSystem memory;
  memory.AddFile("/mem/in", Bytes(10, 1));
  FaultPlan plan;
  // The numbers count calls of one kind from 1, and a fault strikes once: the second OpenRead
  // throws, the third succeeds.
  plan.openReadFailure = 2;
  plan.readFailure = 3;
  plan.seekFailure = 1;
  FaultFileSystem fs(memory, plan);
  auto file = fs.OpenRead("/mem/in");
  EXPECT_THROW(fs.OpenRead("/mem/in"), FileError);
  EXPECT_NO_THROW(fs.OpenRead("/mem/in"));
  Bytes buffer(2);
  file->Read(buffer);
  file->Read(buffer);
  EXPECT_THROW(file->Read(buffer), FileError);
  EXPECT_NO_THROW(file->Read(buffer));
  EXPECT_THROW(file->Seek(0), FileError);
}

TEST(FaultFileSystem, ShortWritesAndAFullDiskStoreWhatFits) {
  MemoryFileSystem memory;
  FaultPlan plan;
  plan.shortWrite = 2;
  plan.diskCapacity = 9;
  FaultFileSystem fs(memory, plan);
  auto file = fs.CreateNew("/mem/out");
  file->Write(Bytes{1, 2});
  EXPECT_THROW(file->Write(Bytes{3, 4, 5, 6}), FileError);  // half of it
  // Two bytes plus half of four make 4, so writing resumes there and 9 - 4 = 5 more fit.
  file->Seek(memory.Contents("/mem/out").size());
  EXPECT_THROW(file->Write(Bytes(10, 7)), FileError);  // 5 more fit
  EXPECT_EQ(memory.Contents("/mem/out"), (Bytes{1, 2, 3, 4, 7, 7, 7, 7, 7}));
  EXPECT_EQ(fs.BytesWritten(), 9);
}

TEST(FaultFileSystem, LogsOpeningsAndClosingsAndCountsOpenFiles) {
  MemoryFileSystem memory;
  memory.AddFile("/mem/in", {});
  tavrolin::testing::Transcript log;
  FaultPlan plan;
  plan.closeFailure = 1;
  FaultFileSystem fs(memory, plan, [&](std::string_view line) { log.Add(line); });
  {
    auto in = fs.OpenRead("/mem/in");
    auto out = fs.CreateNew("/mem/out");
    EXPECT_EQ(fs.OpenFiles(), 2);
    EXPECT_THROW(in->Close(), FileError);  // closed all the same
    EXPECT_EQ(fs.OpenFiles(), 1);
  }
  fs.Remove("/mem/out");
  EXPECT_EQ(fs.OpenFiles(), 0);
  // A file closed explicitly logs "close", even when Close throws; one merely destroyed logs
  // "release".
  EXPECT_EQ(log.Text(), "open in\ncreate out\nclose in\nrelease out\nremove out\n");
}

}  // namespace
}  // namespace tavrolin::files::testing

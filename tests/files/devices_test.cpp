#include "files/devices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace tavrolin::testing {
namespace {

TEST(DevicePath, NamesAWholeDiskVolumeOrDriveOnly) {
  struct Row {
    const char* path;
    bool device;
  };
  const Row rows[] = {
      {R"(\\.\E:)", true},
      {R"(\\.\PhysicalDrive1)", true},
      {R"(\\.\CdRom0)", true},
      {R"(\\?\Volume{3f1a2b4c-0000-0000-0000-100000000000})", true},
      {"//./E:", true},
      {R"(\\.\E:\)", false},  // the root folder of the volume
      {R"(\\.\E:\disc.bin)", false},
      {R"(\\?\C:\long\path.bin)", false},
      {R"(\\.\pipe\name)", false},
      {R"(\\server\share)", false},
      {R"(\\.\)", false},
      {R"(E:\disc.bin)", false},
      {"/dev/sr0", false},
  };
  for (const Row& row : rows) EXPECT_EQ(files::IsDevicePath(row.path), row.device) << row.path;
}

TEST(PipePath, NamesAPipeOfThisOrAnotherMachine) {
  struct Row {
    const char* path;
    bool pipe;
  };
  const Row rows[] = {
      {R"(\\.\pipe\name)", true},
      {R"(\\.\PIPE\名前)", true},
      {R"(\\server\pipe\name)", true},
      {"//./pipe/name", true},
      {R"(\\.\pipe\)", false},  // no name
      {R"(\\.\pipes\name)", false},
      {R"(\\.\E:)", false},
      {R"(\\server\share\pipe\name)", false},
      {R"(\\\pipe\name)", false},
      {R"(C:\pipe\name)", false},
      {"pipe", false},
  };
  for (const Row& row : rows) EXPECT_EQ(files::IsPipePath(row.path), row.pipe) << row.path;
}

// A medium of numbered bytes that takes only whole sectors from sector
// boundaries into sector-aligned memory, and gives fewer bytes than its
// length says from givesUpTo on, as a drive whose last sectors are gone;
// a read that reaches failFrom fails.
class SectorMedium {
 public:
  SectorMedium(std::int64_t length, std::int64_t sector, std::int64_t givesUpTo = -1)
      : sector_(sector), end_(givesUpTo < 0 ? length : givesUpTo) {}

  static std::uint8_t ByteAt(std::int64_t at) {
    return static_cast<std::uint8_t>(at * 7 + at / 251);
  }

  std::size_t Read(std::int64_t offset, std::span<std::uint8_t> into) {
    ++reads;
    EXPECT_EQ(offset % sector_, 0) << "a read from inside a sector";
    EXPECT_EQ(into.size() % static_cast<std::size_t>(sector_), 0u) << "a read of a part sector";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(into.data()) % static_cast<std::uintptr_t>(sector_),
              0u)
        << "a read into memory off a sector boundary";
    if (failFrom >= 0 && offset + static_cast<std::int64_t>(into.size()) > failFrom)
      throw files::MakeFileError("read", "disk", EIO);
    std::size_t got = 0;
    for (; got < into.size() && offset + static_cast<std::int64_t>(got) < end_; ++got) {
      into[got] = ByteAt(offset + static_cast<std::int64_t>(got));
    }
    return got;
  }

  std::int64_t failFrom = -1;
  int reads = 0;

 private:
  std::int64_t sector_;
  std::int64_t end_;
};

struct AlignedBytes {
  explicit AlignedBytes(std::size_t size)
      : bytes(static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{4096}))),
        span(bytes, size) {}
  ~AlignedBytes() { ::operator delete[](bytes, std::align_val_t{4096}); }
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  std::uint8_t* bytes;
  std::span<std::uint8_t> span;
};

TEST(ReadSectors, CutsTheBytesAskedForOutOfWholeSectors) {
  struct Row {
    std::int64_t sector;
    std::int64_t length;
    std::int64_t offset;
    std::size_t count;
    std::size_t bounce;
  };
  constexpr std::int64_t kLength = 40000;  // not a whole number of sectors
  const Row rows[] = {
      {512, kLength, 0, 100, 4096},              // the head of the first sector
      {512, kLength, 100, 5000, 4096},           // inside to inside, over pieces
      {2048, kLength, 2047, 2, 4096},            // across one boundary
      {2048, kLength, 4096, 8192, 8192},         // aligned already
      {4096, kLength, 0, 40000, 8192},           // the whole medium in pieces
      {2048, kLength, kLength - 10, 100, 4096},  // into the last part sector and past the end
      {512, kLength, kLength, 10, 4096},         // at the end
      {512, kLength, kLength + 5, 10, 4096},     // past the end
      {4096, 12288, 4095, 4098, 4096},           // a piece of one sector at a time
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("sector " + std::to_string(row.sector) + ", " + std::to_string(row.count) +
                 " bytes at " + std::to_string(row.offset));
    SectorMedium medium(row.length, row.sector);
    AlignedBytes bounce(row.bounce);
    std::vector<std::uint8_t> out(row.count, 0xEE);
    const std::size_t got =
        files::ReadSectors(row.offset, out, row.length, row.sector, bounce.span,
                           [&](std::int64_t offset, std::span<std::uint8_t> into) {
                             return medium.Read(offset, into);
                           });
    const std::int64_t held =
        std::clamp<std::int64_t>(row.length - row.offset, 0, static_cast<std::int64_t>(row.count));
    EXPECT_EQ(got, static_cast<std::size_t>(held));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto at = row.offset + static_cast<std::int64_t>(i);
      ASSERT_EQ(out[i], at < row.length ? SectorMedium::ByteAt(at) : 0) << "byte " << at;
    }
  }
}

TEST(ReadSectors, AMediumThatEndsEarlyOrFailsSaysSo) {
  AlignedBytes bounce(4096);
  std::vector<std::uint8_t> out(3000);
  SectorMedium shorter(10000, 512, 6144);  // says 10000 bytes, gives 6144
  const auto read = [](SectorMedium& medium) {
    return [&medium](std::int64_t offset, std::span<std::uint8_t> into) {
      return medium.Read(offset, into);
    };
  };
  EXPECT_EQ(files::ReadSectors(5000, out, 10000, 512, bounce.span, read(shorter)), 1144u);
  EXPECT_EQ(out[1144], 0);

  SectorMedium failing(10000, 512);
  failing.failFrom = 4096;
  EXPECT_THROW(files::ReadSectors(3000, out, 10000, 512, bounce.span, read(failing)),
               files::FileError);
}

}  // namespace
}  // namespace tavrolin::testing

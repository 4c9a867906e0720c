#include "files/unreadable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace tavrolin::testing {
namespace {

using files::FileError;
using files::UnreadableLog;
using files::UnreadableRange;

// A medium of numbered bytes whose reads fail wherever they touch a bad range,
// as a disc read through the page cache does; it counts the reads it is asked.
class BadMedium final : public files::RawFile {
 public:
  BadMedium(std::int64_t length, std::vector<UnreadableRange> bad, std::int64_t sector = 512)
      : length_(length), bad_(std::move(bad)), sector_(sector) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    const std::int64_t end = position_ + static_cast<std::int64_t>(buffer.size());
    for (const UnreadableRange& range : bad_) {
      if (position_ < range.end && end > range.begin) {
        ++failures;
        throw files::MakeFileError("read", "m", EIO);
      }
    }
    std::size_t got = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::int64_t at = position_ + static_cast<std::int64_t>(i);
      buffer[i] = at < length_ ? ByteAt(at) : 0;
      if (at < length_) ++got;
    }
    position_ = end;
    return got;
  }
  void Write(std::span<const std::uint8_t> /*data*/) override {}
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override { position_ = offset; }
  std::int64_t Length() override { return length_; }
  void Close() override {}
  std::int64_t SectorSize() override { return sector_; }

  static std::uint8_t ByteAt(std::int64_t at) { return static_cast<std::uint8_t>(at % 251 + 1); }
  int reads = 0;
  int failures = 0;

 private:
  std::int64_t length_;
  std::vector<UnreadableRange> bad_;
  std::int64_t sector_;
  std::int64_t position_ = 0;
};

// Reads the whole medium in chunks, as the scan does, and checks that every
// byte outside the logged ranges is the medium's and every byte inside is 0.
void ReadAll(files::RawFile& file, std::int64_t length, std::size_t chunk,
             const UnreadableLog& log) {
  std::vector<std::uint8_t> buffer(chunk);
  std::vector<std::uint8_t> all;
  for (std::int64_t at = 0; at < length; at += static_cast<std::int64_t>(chunk)) {
    file.Seek(at);
    file.Read(buffer);
    all.insert(all.end(), buffer.begin(), buffer.end());
  }
  auto range = log.Ranges().begin();
  for (std::int64_t at = 0; at < length; ++at) {
    while (range != log.Ranges().end() && range->end <= at) ++range;
    const bool inside = range != log.Ranges().end() && range->begin <= at;
    ASSERT_EQ(all[static_cast<std::size_t>(at)], inside ? 0 : BadMedium::ByteAt(at)) << "at " << at;
  }
}

constexpr std::int64_t kMebibyte = 1 << 20;

TEST(SkippingUnreadable, NarrowsFailuresDownToTheirSectors) {
  struct Case {
    const char* label;
    std::int64_t sector;
    std::vector<UnreadableRange> bad;
    std::size_t chunk;
  };
  const std::vector<Case> cases = {
      {"one sector", 512, {{1536, 2048}}, 1 << 20},
      {"one page, read in odd chunks", 512, {{8192, 12288}}, 7000},
      {"two areas in one read",
       512,
       {{4096, 4608}, {std::int64_t{70000} / 512 * 512, 71168}},
       1 << 20},
      {"CD sectors", 2048, {{std::int64_t{2048} * 5, std::int64_t{2048} * 7}}, 65536},
      {"the last, short sector", 512, {{3 * kMebibyte - 512, 3 * kMebibyte - 100}}, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::int64_t length = 3 * kMebibyte - 100;
    UnreadableLog log;
    auto file =
        files::SkippingUnreadable(std::make_unique<BadMedium>(length, c.bad, c.sector), log);
    ReadAll(*file, length, c.chunk, log);
    std::vector<UnreadableRange> expected;
    for (UnreadableRange range : c.bad) {
      range.end = std::min(range.end, length);
      expected.push_back(range);
    }
    EXPECT_EQ(log.Ranges(), expected);
  }
}

TEST(SkippingUnreadable, SkipsALargeBadAreaWithAGrowingStepInFewReads) {
  const std::int64_t length = 64 * kMebibyte;
  const UnreadableRange area{8 * kMebibyte, 24 * kMebibyte, true};
  // Whatever the readers' requests: the scan's chunks, the steps its helper
  // reads them in, and requests that start off the sectors.
  for (const std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{128} << 10, std::size_t{133000}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    UnreadableLog log;
    auto medium = std::make_unique<BadMedium>(length, std::vector<UnreadableRange>{area});
    BadMedium& counted = *medium;
    auto file = files::SkippingUnreadable(std::move(medium), log);
    ReadAll(*file, length, chunk, log);
    // Sector by sector 16 MiB would take 32768 reads; the step grows to a
    // MiB, so few of them fail, each a slow one on a real disc.
    EXPECT_LT(counted.reads, 1200);
    EXPECT_LT(counted.failures, 64);
    // The ranges cover the area and no more than a step past it, on whole
    // sectors; untried bytes are said to be untried.
    ASSERT_FALSE(log.Empty());
    EXPECT_EQ(log.Ranges().front().begin, area.begin);
    EXPECT_GE(log.Ranges().back().end, area.end);
    EXPECT_LE(log.Ranges().back().end, area.end + kMebibyte);
    std::int64_t untried = 0;
    for (const UnreadableRange& range : log.Ranges()) {
      untried += range.tried ? 0 : range.end - range.begin;
      EXPECT_EQ(range.begin % 512, 0) << range.begin;
      EXPECT_EQ(range.end % 512, 0) << range.end;
    }
    EXPECT_GT(untried, 14 * kMebibyte);
  }
}

TEST(SkippingUnreadable, AFileCutShortStillFails) {
  // A medium that now says it is shorter than when it was opened.
  class Shrinking final : public files::RawFile {
   public:
    std::size_t Read(std::span<std::uint8_t> /*buffer*/) override {
      throw files::MakeFileError("read", "s", EIO);
    }
    void Write(std::span<const std::uint8_t> /*data*/) override {}
    std::int64_t Position() const override { return 0; }
    void Seek(std::int64_t /*offset*/) override {}
    std::int64_t Length() override { return std::exchange(length_, 1000); }
    void Close() override {}
    void CheckLength(std::int64_t length) override {
      if (Length() < length) throw files::MakeShrankError("s");
    }

   private:
    std::int64_t length_ = 100000;
  };
  UnreadableLog log;
  auto file = files::SkippingUnreadable(std::make_unique<Shrinking>(), log);
  std::vector<std::uint8_t> buffer(4096);
  EXPECT_THROW(file->Read(buffer), FileError);
}

TEST(UnreadableLogTest, JoinsNeighboursAndKeepsTriedBytesTried) {
  UnreadableLog log;
  log.Add({100, 200, false});
  log.Add({200, 300, false});
  log.Add({150, 160, true});
  log.Add({0, 400, false});
  EXPECT_EQ(log.Ranges(),
            (std::vector<UnreadableRange>{{0, 150, false}, {150, 160, true}, {160, 400, false}}));
  log.Add({140, 500, true});
  EXPECT_EQ(log.Ranges(), (std::vector<UnreadableRange>{{0, 140, false}, {140, 500, true}}));
  EXPECT_EQ(log.Bytes(), 500);
  EXPECT_EQ(log.Within(100, 200),
            (std::vector<UnreadableRange>{{100, 140, false}, {140, 200, true}}));
}

TEST(RescueMapTest, CoversTheWholeFileInOrder) {
  UnreadableLog log;
  log.Add({0x1000, 0x1200, true});
  log.Add({0x1200, 0x3000, false});
  EXPECT_EQ(files::RescueMap(log.Ranges(), 0x5000, "tavrolin list x"),
            "# Mapfile. Created by Tavrolin\n"
            "# Command line: tavrolin list x\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000000     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00001000  +\n"
            "0x00001000  0x00000200  -\n"
            "0x00001200  0x00001E00  ?\n"
            "0x00003000  0x00002000  +\n");
}

}  // namespace
}  // namespace tavrolin::testing

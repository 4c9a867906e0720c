/*
 * Parses 14 header bytes into a signed size and two tag checks, then serializes them again. The
 * rows also hold headers with wrong tags, which must still come back byte for byte.
 */
#include <gtest/gtest.h>

#include <array>

#include "engine/wave_header.h"

namespace tavrolin::engine {
namespace {

TEST(WaveHeader, ParsesLittleEndianFieldsAndWritesThemBackUnchanged) {
  struct Row {
    const char* label;
    std::array<std::uint8_t, 14> bytes;
    std::int32_t size;
    bool iff, waveFmt;
  };
  const Row rows[] = {
      {"a wave",
       {'I', 'F', 'F', 0x24, 0x08, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'},
       0x0824,
       true,
       true},
      {"a negative size",
       {'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'A', 'V', 'E', 'f', 'm', 't'},
       -1,
       true,
       true},
      {"the smallest size",
       {'I', 'F', 'F', 0, 0, 0, 0x80, 'W', 'A', 'V', 'E', 'f', 'm', 't'},
       INT32_MIN,
       true,
       true},
      {"case matters",
       {'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 'F', 'M', 'T'},
       0x04030201,
       true,
       false},
      {"RIFX", {'I', 'F', 'X', 9, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'}, 9, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The size sits in bytes 3 to 6, lowest byte first: 0x24, 0x08, 0, 0 gives 0x0824. The two tag
    // checks are independent, so "IFX" fails the first and passes the second.
    WaveHeader header = WaveHeader::Parse(row.bytes);
    EXPECT_EQ(header.RiffSize, row.size);
    EXPECT_EQ(header.HasIffTag(), row.iff);
    EXPECT_EQ(header.HasWaveFmtTag(), row.waveFmt);
    EXPECT_EQ(header.Serialize(), row.bytes);
  }
}

}  // namespace
}  // namespace tavrolin::engine

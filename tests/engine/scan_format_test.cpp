#include <gtest/gtest.h>

#include "engine/scan_format.h"

namespace tavrolin::engine {
namespace {

TEST(ScanFormat, WaveNumbersHaveAtLeastFiveDigits) {
  EXPECT_EQ(FormatWaveNumber(1), "00001");
  EXPECT_EQ(FormatWaveNumber(32767), "32767");
  EXPECT_EQ(FormatWaveNumber(123456), "123456");
}

TEST(ScanFormat, PercentageHasOneDecimalAndRoundsHalvesUp) {
  struct Row {
    std::int64_t position, length;
    const char* text;
  };
  const Row rows[] = {
      {9, 30, "30.0%"},
      {9, 80, "11.3%"},  // 11.25 exactly: away from zero
      {3, 8, "37.5%"},
      {9, 200000, "0.0%"},
      {199, 200, "99.5%"},
      {1999, 2000, "100.0%"},  // 99.95 carries into a new digit
      {90, 80, "112.5%"},      // a read may run past the end
      {9, 0, "0.0%"},          // an empty file shows 0.0% rather than failing
      // Single precision first: 100099999 becomes 100100000, so 50.0499995 shows as 50.1.
      {100099999, 200000000, "50.1%"},
      {(std::int64_t{1} << 32) + 9, (std::int64_t{1} << 33), "50.0%"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatPercentage(row.position, row.length), row.text)
        << row.position << " / " << row.length;
  }
}

}  // namespace
}  // namespace tavrolin::engine

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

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

// The percentage as the legacy program rounds it: the value printed with
// eight decimals, then rounded half up on the second.
std::string RoundedOnEightDecimals(std::int64_t position, std::int64_t length) {
  const double value =
      static_cast<double>(static_cast<float>(position)) / static_cast<double>(length) * 100.0;
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.8f", value);
  std::string text(digits);
  const std::size_t point = text.find('.');
  const bool up = text[point + 2] >= '5';
  text.resize(point + 2);
  for (std::size_t at = text.size(); up;) {
    if (at == 0) {
      text.insert(text.begin(), '1');
      break;
    }
    --at;
    if (text[at] == '.') continue;
    if (text[at] != '9') {
      ++text[at];
      break;
    }
    text[at] = '0';
  }
  return text + "%";
}

TEST(ScanFormat, PercentageAgreesWithEightDecimalRoundingEverywhere) {
  // Lengths whose tenths fall on halves, near them and nowhere near them,
  // and positions as the scan reports them, past the end too.
  for (const std::int64_t length :
       {std::int64_t{80}, std::int64_t{1000}, std::int64_t{65536}, std::int64_t{4000037},
        std::int64_t{200000000}, std::int64_t{1} << 33}) {
    const std::int64_t step = std::max<std::int64_t>(length / 4999, 1);
    for (std::int64_t position = 0; position <= length + length / 10; position += step) {
      for (const std::int64_t at : {position, position + 9}) {
        ASSERT_EQ(FormatPercentage(at, length), RoundedOnEightDecimals(at, length))
            << at << " / " << length;
      }
    }
  }
}

}  // namespace
}  // namespace tavrolin::engine

#include "engine/scan_format.h"

#include <cmath>
#include <cstdio>

namespace tavrolin::engine {

std::string FormatWaveNumber(std::int64_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%05lld", static_cast<long long>(number));
  return text;
}

std::string FormatPercentage(std::int64_t position, std::int64_t length) {
  if (length <= 0) return "0.0%";
  double value =
      static_cast<double>(static_cast<float>(position)) / static_cast<double>(length) * 100.0;
  // The scan shows a percentage thousands of times a second. Away from a
  // tenth's half the rounding below comes out as plain rounding of the
  // tenths, without printing eight decimals first.
  const double tenths = value * 10.0;
  if (tenths >= 0.0 && tenths < 1e15) {
    const double whole = std::floor(tenths);
    const double fraction = tenths - whole;
    if (std::abs(fraction - 0.5) > 1e-6) {
      const auto count = static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
      std::string text = std::to_string(count / 10);
      text += '.';
      text += static_cast<char>('0' + count % 10);
      text += '%';
      return text;
    }
  }
  // Round on the decimal digits, not on the binary value, so that 11.25 shows
  // as 11.3 the way the number pattern does it.
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.8f", value);
  std::string text(digits);
  std::size_t point = text.find('.');
  bool roundUp = text[point + 2] >= '5';
  text.resize(point + 2);
  if (roundUp) {
    std::size_t at = text.size();
    for (;;) {
      if (at == 0) {
        text.insert(text.begin(), '1');
        break;
      }
      --at;
      if (text[at] == '.') continue;
      if (text[at] == '9') {
        text[at] = '0';
        continue;
      }
      ++text[at];
      break;
    }
  }
  return text + "%";
}

std::string FirstPercentage(std::int64_t length, bool thorough) {
  constexpr std::int64_t kAfterFirstBlock = 9;
  return FormatPercentage(thorough ? 0 : kAfterFirstBlock, length);
}

}  // namespace tavrolin::engine

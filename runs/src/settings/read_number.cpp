/*
 * Turns the text of a setting into a double and a double into a 16-bit integer. ReadNumber takes
 * the longest number at the start of the text and gives 0 when there is none, so bad text is no
 * error by itself. RoundToInt16 then rounds and refuses what does not fit, which is how
 * Form3::Main gets its count of files.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "runs/settings.h"

namespace tavrolin::runs {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 99 is above both radixes in use, so a character that is no digit ends the number just as a digit
// too large does: &O178 stops at the 8 and gives 15.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// &H or &O digits, after the two characters of the prefix.
double ReadRadixNumber(std::string_view digits, int radix) {
  // Summed as a double, so there is no wrap to negative: &HFFFF gives 65535, which RoundToInt16
  // refuses.
  double value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= radix) break;
    value = value * radix + digit;
  }
  return value;
}

// A decimal number that does not fit a double: decides between an infinity
// and zero by the place of its first significant digit.
double OutOfRange(std::string_view integer, std::string_view fraction, std::int64_t exponent,
                  bool negative) {
  const std::size_t integerStart = integer.find_first_not_of('0');
  std::int64_t order = exponent;
  if (integerStart != std::string_view::npos) {
    order += static_cast<std::int64_t>(integer.size() - integerStart);
  } else {
    // Counts the zeros after the point; min covers a fraction with no other digit, where the
    // search finds nothing. For 0.001e-400 the order is -402, so the result is zero, while 1e400
    // has order 401 and gives infinity.
    order -= static_cast<std::int64_t>(std::min(fraction.find_first_not_of('0'), fraction.size()));
  }
  const double magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

// Blanks are dropped even between digits, so "1 2" reads as 12.
double ReadNumber(std::string_view text) {
  std::string compact;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') compact += c;
  }
  std::string_view rest = compact;

  if (rest.size() >= 2 && rest[0] == '&') {
    const char radix = rest[1];
    if (radix == 'H' || radix == 'h') return ReadRadixNumber(rest.substr(2), 16);
    if (radix == 'O' || radix == 'o') return ReadRadixNumber(rest.substr(2), 8);
    return 0;
  }

  // The views it returns point into compact, which must stay unchanged while they are in use.
  const auto takeDigits = [&rest]() {
    std::size_t count = 0;
    while (count < rest.size() && IsDigit(rest[count])) ++count;
    const std::string_view digits = rest.substr(0, count);
    rest.remove_prefix(count);
    return digits;
  };

  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  const std::string_view integer = takeDigits();
  std::string_view fraction;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    fraction = takeDigits();
  }
  if (integer.empty() && fraction.empty()) return 0;

  // An exponent counts only when digits follow its letter and sign.
  std::int64_t exponent = 0;
  std::string exponentText;
  if (rest.size() >= 2 && (rest[0] == 'E' || rest[0] == 'e' || rest[0] == 'D' || rest[0] == 'd')) {
    std::string_view afterLetter = rest.substr(1);
    bool exponentNegative = false;
    if (afterLetter[0] == '+' || afterLetter[0] == '-') {
      exponentNegative = afterLetter[0] == '-';
      afterLetter.remove_prefix(1);
    }
    std::size_t count = 0;
    // The limit keeps exponent below ten billion, so 64 bits hold it however many digits follow.
    while (count < afterLetter.size() && IsDigit(afterLetter[count])) {
      // Any exponent beyond this is out of range of a double just the same.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (afterLetter[count] - '0');
      ++count;
    }
    if (count > 0) {
      if (exponentNegative) exponent = -exponent;
      exponentText = "e";
      exponentText += std::to_string(exponent);
    } else {
      exponent = 0;
    }
  }

  // Rebuilt in the form from_chars accepts, which knows neither a D exponent nor a leading plus:
  // "+1.5D2" becomes "1.5e2". The sign is applied to the result.
  std::string number(integer.empty() ? "0" : integer);
  if (!fraction.empty()) {
    number += '.';
    number += fraction;
  }
  number += exponentText;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range)
    return OutOfRange(integer, fraction, exponent, negative);
  return negative ? -value : value;
}

std::optional<std::int16_t> RoundToInt16(double number) {
  // Written as a negation so that NaN is refused too. Both limits are halves that round to even:
  // -32768.5 becomes -32768 and fits, while 32767.5 becomes 32768 and is refused by the second
  // check.
  if (!(number >= -32768.5 && number <= 32767.5)) return std::nullopt;
  const double lower = std::floor(number);
  const double fraction = number - lower;
  double rounded = lower + 1;
  // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. As floor rounds down, -1.5 has
  // lower -2 and gives -2.
  if (fraction < 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) == 0)) rounded = lower;
  if (rounded < -32768 || rounded > 32767) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

}  // namespace tavrolin::runs

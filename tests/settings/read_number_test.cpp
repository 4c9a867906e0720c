/*
 * Pins down how free text becomes a file count and which base names may go into output file names.
 * Text goes through ReadNumber, which gives a double, and then through RoundToInt16, which gives a
 * 16-bit value or nothing when the rounded number does not fit. Base names go straight to
 * IsSafeBaseName. Two of the three tests are tables of labelled rows walked by one loop, so a new
 * case there is a new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "runs/settings.h"

namespace tavrolin::runs {
namespace {

struct CountCase {
  const char* label;
  // A std::string, since two rows build a 1 with 400 zeros behind it at run time.
  std::string text;
  std::optional<int> count;  // nothing: outside the 16-bit count
};

TEST(FileCountTest, ReadAndRounded) {
  const std::optional<int> OutOfRange;
  const CountCase cases[] = {
      {"plain", "3", 3},
      {"text after the number", "3 files", 3},
      {"decimal point", "3.0", 3},
      {"blanks around", " 3 ", 3},
      {"no number", "abc", 0},
      {"rounds down", "0.4", 0},
      {"empty", "", 0},
      {"negative", "-2", -2},
      {"half to even, down", "2.5", 2},
      {"half to even, up", "3.5", 4},
      {"blank inside", "1 2", 12},
      {"tab and line feed inside", "\t1\n2", 12},
      {"carriage return is no blank", "1\r2", 1},
      {"hexadecimal", "&H10", 16},
      {"hexadecimal, lower case", "&hff", 255},
      {"octal", "&O17", 15},
      {"octal stops at 8", "&O18", 1},
      {"ampersand alone", "&", 0},
      {"ampersand and another letter", "&X1", 0},
      {"exponent", "1E2", 100},
      {"exponent D, lower case", "1d2", 100},
      {"exponent with sign", "25E-1", 2},
      {"exponent without digits", "3E", 3},
      {"exponent sign without digits", "3E+", 3},
      {"plus sign", "+3", 3},
      {"two signs", "--3", 0},
      {"sign alone", "-", 0},
      {"fraction only", ".6", 1},
      {"a second decimal point stops", "1.5.9", 2},
      {"minus a half is zero", "-0.5", 0},
      {"minus one and a half", "-1.5", -2},
      {"largest", "32767", 32767},
      {"one too many", "32768", OutOfRange},
      {"smallest", "-32768", -32768},
      {"one too few", "-32769", OutOfRange},
      {"rounds past the largest", "32767.5", OutOfRange},
      {"rounds to the smallest", "-32768.5", -32768},
      {"hexadecimal beyond 16 bits", "&HFFFF", OutOfRange},
      {"too large for a double", "1E400", OutOfRange},
      {"too small for a double", "1E-400", 0},
      {"many digits before a small exponent", "1" + std::string(400, '0') + "E-399", 10},
      {"many digits, too large", "1" + std::string(400, '0') + "E-5", OutOfRange},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": \"" + c.text + "\"");
    // Both steps are tested as one, because the limits apply after rounding: 32767.5 goes to the
    // even 32768 and gives nothing, while -32768.5 goes to the even -32768 and still fits.
    const std::optional<std::int16_t> count = RoundToInt16(ReadNumber(c.text));
    // Widened only when there is a value, since an empty count must not be dereferenced; nothing
    // then compares equal to OutOfRange.
    EXPECT_EQ(count ? std::optional<int>(*count) : std::nullopt, c.count);
  }
}

TEST(FileCountTest, ReadNumberKeepsTheFraction) {
  // Blanks are dropped even around the decimal point, and reading stops at the f, which leaves
  // 2.5.
  EXPECT_DOUBLE_EQ(ReadNumber(" 2 . 5 files"), 2.5);
  EXPECT_DOUBLE_EQ(ReadNumber("-1.25D1"), -12.5);
  // isinf accepts either sign, so this shows that the overflow stays infinite, not that the minus
  // survives.
  EXPECT_TRUE(std::isinf(ReadNumber("-1E400")));
}

struct BaseCase {
  const char* label;
  // A std::string, because the NUL row must carry a byte beyond the zero: it is built with its
  // length, 3, where a plain literal would end after the a.
  std::string text;
  bool safe;
};

TEST(BaseNameTest, RefusesWhatChangesAPath) {
  const BaseCase cases[] = {
      {"default", "Wave", true},
      {"empty", "", true},
      {"Japanese", "トラック", true},
      {"blank and dots", "a b..", true},
      {"backslash", "..\\Wave", false},
      {"slash", "a/b", false},
      {"colon", "C:", false},
      {"star", "*", false},
      {"question mark", "a?", false},
      {"double quote", "\"", false},
      {"less than", "<", false},
      {"greater than", ">", false},
      {"bar", "|", false},
      {"tab", "a\tb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"DEL", "a\x7F", false},
      {"next line, U+0085", "a\xC2\x85", false},
      {"not UTF-8", "a\x80", false},
      // Names that show as something else, or hide.
      {"right-to-left override, shows as evaw", "\u202Eevaw", false},
      {"every bidirectional control",
       "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", false},
      {"left-to-right mark alone", "a\u200E", false},
      {"one dot: hidden .00001.WAV", ".", false},
      {"two dots", "..", false},
      {"three dots", "...", false},
      {"a leading dot: hidden .a00001.WAV", ".a.", false},
      {"dots after a letter", "a..", true},
      {"line separator", "a\u2028b", false},
      {"paragraph separator", "a\u2029b", false},
      {"zero-width space", "a\u200Bb", false},
      {"word joiner", "a\u2060", false},
      {"zero-width no-break space", "\uFEFFWave", false},
      {"zero-width joiner is no control", "a\u200Db", true},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsSafeBaseName(c.text), c.safe);
  }
}

}  // namespace
}  // namespace tavrolin::runs

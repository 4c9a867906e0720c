/*
 * Tests the conversions between UTF-8, UTF-16 and Code Page 932, with the weight on damaged input.
 * Tables pair bytes with the expected text, and many rows go through more than one function so
 * that validity, repair, counting and the way back must agree. The streaming checker and decoder
 * are fed one byte at a time and have to give the same result as a call on the whole text. Text
 * counts and cuts are in code points, with an ill-formed part counted as one.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/code_page_932.h"
#include "encoding/utf8.h"

namespace tavrolin::encoding {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string Replacement = "\xEF\xBF\xBD";

struct Utf8Case {
  const char* label;
  std::string bytes;
  bool valid;
  std::string repaired;  // what ToValidUtf8 makes of it
  std::size_t codePoints;
};

TEST(Utf8Test, ValidityRepairAndCount) {
  const std::string r = Replacement;
  // A replacement covers the longest start that could still have become a character. E3 81 is such
  // a start and gives one; in E0 80 AF the 80 cannot follow E0, so the bytes give three. The
  // literal "a\x80" is split from "b" because a hex escape would take the b as another digit.
  const Utf8Case cases[] = {
      {"empty", "", true, "", 0},
      {"ascii", "Wave", true, "Wave", 4},
      {"kana and an emoji", "あ😀", true, "あ😀", 2},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1},
      {"stray continuation",
       "a\x80"
       "b",
       false, "a" + r + "b", 3},
      {"overlong slash", "\xC0\xAF", false, r + r, 2},
      {"overlong three-byte", "\xE0\x80\xAF", false, r + r + r, 3},
      {"surrogate", "\xED\xA0\x80", false, r + r + r, 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r, 4},
      {"truncated kana is one part", "\xE3\x81", false, r, 1},
      {"truncated kana before ascii", "\xE3\x81x", false, r + "x", 2},
      {"byte FE", "\xFE", false, r, 1},
      {"NUL is a character", std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(ToValidUtf8(c.bytes), c.repaired);
    EXPECT_EQ(CountCodePoints(c.bytes), c.codePoints);
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.bytes)));

    // The checker gives the same answer when the text arrives a byte at a time.
    Utf8Checker checker;
    for (const char byte : c.bytes) checker.Feed(std::string_view(&byte, 1));
    // Finish is needed for text that stops inside a character: after E3 81 nothing is wrong yet,
    // only incomplete.
    EXPECT_EQ(checker.Finish(), c.valid);
  }
}

// The text takes 1 + 3 + 4 + 1 bytes, so a cut to 2 code points keeps 4 bytes and a cut to 3 keeps
// 8. A limit beyond the end returns the whole text.
TEST(Utf8Test, CutToCodePointsNeverSplitsACharacter) {
  const std::string text = "aあ😀b";
  EXPECT_EQ(CutToCodePoints(text, 0), "");
  EXPECT_EQ(CutToCodePoints(text, 2), "aあ");
  EXPECT_EQ(CutToCodePoints(text, 3), "aあ😀");
  EXPECT_EQ(CutToCodePoints(text, 99), text);
  // An ill-formed part counts as one code point, so a cut never lands inside it either.
  EXPECT_EQ(CutToCodePoints("\xE3\x81z", 1), "\xE3\x81");
}

TEST(Utf16Test, RoundTripAndLoneSurrogates) {
  const std::string text = "File1=\\DATA\\音楽😀.BIN";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, u"File1=\\DATA\\音楽😀.BIN");
  EXPECT_EQ(Utf16ToUtf8(units), text);

  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"a"), Replacement + "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xDC00})), Replacement);
  EXPECT_EQ(Utf8ToUtf16("\x80"), std::u16string(1, char16_t{0xFFFD}));
}

// A caret in UTF-16 counts the characters the model counts in the same text
// once it is UTF-8, lone surrogates included.
TEST(Utf16Test, CaretPlacesInCharactersAndBack) {
  // Together these two units encode U+1F600, the emoji in the cases below; either one alone is
  // ill-formed.
  const char16_t lead = 0xD83D;
  const char16_t trail = 0xDE00;
  struct Case {
    const char* label;
    std::u16string text;
    std::size_t units;       // a caret after this many units
    std::size_t codePoints;  // is after this many characters
    // Differs from units when the caret stood inside a pair: 2 units into a😀b counts as 2
    // characters, and 2 characters end after unit 3. Past the end it stops at the text's length.
    std::size_t unitsBack;   // which start in these units
  };
  const Case cases[] = {
      {"plain text", u"abc", 2, 2, 2},
      {"after a pair", u"a😀b", 3, 2, 3},
      {"inside a pair: the pair counts", u"a😀b", 2, 2, 3},
      {"a lone lead", std::u16string{u'a', lead, u'b'}, 2, 2, 2},
      {"a lone trail", std::u16string{u'a', trail, u'b'}, 2, 2, 2},
      {"a lead at the end", std::u16string{u'a', lead}, 2, 2, 2},
      {"two leads, then a pair", std::u16string{lead, lead, trail}, 3, 2, 3},
      {"past the end", u"ab", 9, 2, 2},
  };
  for (const Case& c : cases) {
    const std::u16string_view text = c.text;
    EXPECT_EQ(Utf16CodePoints(text, c.units), c.codePoints) << c.label;
    EXPECT_EQ(Utf16Units(text, c.codePoints), c.unitsBack) << c.label;
    // The model's count of the whole text, as UTF-8, agrees.
    EXPECT_EQ(Utf16CodePoints(text, text.size()), CountCodePoints(Utf16ToUtf8(c.text))) << c.label;
  }
}

TEST(Utf16Test, LittleEndianBytesInAnyPieces) {
  // "a", U+1F600 as a surrogate pair, "あ", then an odd last byte.
  const std::string bytes("a\0\x3D\xD8\x00\xDE\x42\x30!", 9);
  const std::string expected = "a😀あ" + Replacement;
  EXPECT_EQ(Utf16LeToUtf8(bytes), expected);

  std::string pieced;
  Utf16LeDecoder decoder;
  // Fed this way, the decoder has to keep half a unit, and also a lead surrogate waiting for its
  // trail, from one call to the next.
  for (const char byte : bytes) decoder.Feed(std::string_view(&byte, 1), pieced);
  decoder.Finish(pieced);
  EXPECT_EQ(pieced, expected);

  // A lead surrogate followed by an ordinary unit is replaced alone; the a after it must not be
  // lost.
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8"
                                      "a\0",
                                      4)),
            Replacement + "a");
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8", 2)), Replacement);
}

struct Cp932Case {
  const char* label;
  std::string cp932;
  std::string utf8;
};

TEST(Cp932Test, ReadsWhatWindowsWrites) {
  // In 95 5C and 83 5D the second byte equals an ASCII backslash or bracket, so text has to be
  // read by character and not by byte.
  const Cp932Case cases[] = {
      {"kana", "\x83\x65\x83\x58\x83\x67", "テスト"},
      {"backslash stays a backslash, not a yen sign", "\\DATA\\\x95\x5C.BIN", "\\DATA\\表.BIN"},
      {"trail byte that looks like ']'", "\x83\x5D", "ゾ"},
      {"half-width kana", "\xB1", "ｱ"},
      {"NEC row 13", "\x87\x40", "①"},
      {"wave dash", "\x81\x60", "～"},
  };
  for (const Cp932Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
  }
}

TEST(Cp932Test, UnreadableBytesBecomeOneReplacementEach) {
  // A lead byte with no possible trail is replaced alone and the blank after it stays, while a
  // well-formed but unassigned pair gives one replacement for its two bytes.
  const Cp932Case cases[] = {
      {"lead byte at the end", "a\x83", "a" + Replacement},
      {"lead byte before a blank", "\x83 x", Replacement + " x"},
      {"unassigned pair", "\x85\x40x", Replacement + "x"},
      {"byte FF", "\xFF", Replacement},
  };
  for (const Cp932Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
  // In this direction a question mark stands in, one for the whole emoji and one for the stray
  // byte.
  EXPECT_EQ(Utf8ToCp932("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToCp932("a\x80"
                        "b"),
            "a?b");
}

TEST(Cp932Test, CharacterLength) {
  // Index 1 starts a full pair; the lead bytes at 3 and 5 have no trail. Length 1 for those keeps
  // a walk through the text moving and inside its end.
  const std::string bytes = "a\x83\x65\x83 \x83";
  EXPECT_EQ(Cp932CharacterLength(bytes, 0), 1u);
  EXPECT_EQ(Cp932CharacterLength(bytes, 1), 2u);
  EXPECT_EQ(Cp932CharacterLength(bytes, 3), 1u);  // a lead byte without its trail
  EXPECT_EQ(Cp932CharacterLength(bytes, 5), 1u);  // at the end
}

}  // namespace
}  // namespace tavrolin::encoding

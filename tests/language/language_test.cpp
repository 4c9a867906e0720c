/*
 * Checks how the language of the user interface is chosen and how texts written in Japanese come
 * out in it. FromVariables and FromWindowsLanguageId only turn settings into a code, "ja" or "en".
 * Choose makes a code current, and the translating and formatting calls then read that shared
 * choice, so a test has to choose before it translates and the fixture resets the choice
 * afterwards. Japanese returns the written text itself, while English looks it up in a catalogue
 * whose sort order the last test guards.
 */
#include "language/language.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrolin::language {
namespace {

// Leaves the written language chosen, as the other tests expect it.
class LanguageTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that stops halfway in English does not change the
  // result of the next.
  void TearDown() override { Choose(kWritten); }
};

TEST_F(LanguageTest, TheVariablesChooseInGettextsOrder) {
  struct Case {
    const char* label;
    const char* languageList;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* chosen;
  };
  // The first variable that is set and not empty decides, in the order of the columns. LANGUAGE is
  // a list: "de:fr:ja_JP:en" passes over de and fr and stops at ja_JP. A list with no known
  // language falls through to the locale variables, whereas an unknown locale such as de_DE gives
  // English.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, nullptr, "en"},
      {"C", nullptr, "C", nullptr, nullptr, "en"},
      {"POSIX", nullptr, nullptr, nullptr, "POSIX", "en"},
      {"C.UTF-8", nullptr, nullptr, nullptr, "C.UTF-8", "en"},
      {"LANG Japanese", nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {"LANG bare ja", nullptr, nullptr, nullptr, "ja", "ja"},
      {"LANG with a modifier", nullptr, nullptr, nullptr, "ja_JP@cjknarrow", "ja"},
      {"LANG another language", nullptr, nullptr, nullptr, "de_DE.UTF-8", "en"},
      {"LANG English", nullptr, nullptr, nullptr, "en_GB.UTF-8", "en"},
      {"not a prefix of another code", nullptr, nullptr, nullptr, "jam", "en"},
      {"LC_MESSAGES over LANG", nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", "en"},
      {"LC_ALL over LC_MESSAGES", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "ja"},
      {"empty LC_ALL counts as unset", nullptr, "", nullptr, "ja_JP.UTF-8", "ja"},
      {"LANGUAGE over LC_ALL", "ja", "C", nullptr, nullptr, "ja"},
      {"LANGUAGE's first with texts", "de:fr:ja_JP:en", "C", nullptr, nullptr, "ja"},
      {"LANGUAGE English first", "en:ja", nullptr, nullptr, "ja_JP.UTF-8", "en"},
      {"LANGUAGE without any known", "de:fr", nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {"empty LANGUAGE counts as unset", "", nullptr, nullptr, "ja_JP.UTF-8", "ja"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromVariables(c.languageList, c.lcAll, c.lcMessages, c.lang), c.chosen) << c.label;
  }
}

TEST_F(LanguageTest, WindowsJapaneseIsAnySublanguageOfJapanese) {
  // The low ten bits of a Windows language id are the primary language, and the bits above are the
  // sublanguage. 0x0411 and 0x0011 both leave 0x11, Japanese, while 0x0804 leaves 0x04.
  EXPECT_EQ(FromWindowsLanguageId(0x0411), "ja");  // ja-JP
  EXPECT_EQ(FromWindowsLanguageId(0x0011), "ja");  // Japanese, neutral
  EXPECT_EQ(FromWindowsLanguageId(0x0409), "en");  // en-US
  EXPECT_EQ(FromWindowsLanguageId(0x0407), "en");  // de-DE
  EXPECT_EQ(FromWindowsLanguageId(0x0804), "en");  // zh-CN
}

TEST_F(LanguageTest, JapaneseShowsEveryTextAsWritten) {
  const char* written = "ファイルアクセスエラーです。";
  EXPECT_EQ(Chosen(), "ja");
  // Comparing two const char pointers with EXPECT_EQ compares addresses, which is the point here.
  // The English test uses EXPECT_STREQ where the characters matter.
  EXPECT_EQ(Translate(written), written);  // the very bytes, not a copy
  Choose("en");
  Choose("ja");
  EXPECT_EQ(Translate(written), written);
  EXPECT_EQ(Format("ドライブ %s: として使うフォルダを選択してください", {"Q"}),
            "ドライブ Q: として使うフォルダを選択してください");
  EXPECT_EQ(LocalFileName("Tavrolin", ".html"), "Tavrolin.html");
}

TEST_F(LanguageTest, EnglishComesFromTheCatalogue) {
  Choose("en");
  EXPECT_EQ(Chosen(), "en");
  EXPECT_STREQ(Translate("ファイルアクセスエラーです。"), "File access error.");
  EXPECT_EQ(Translate(std::string_view("中断")), "Stop");
  // A text with no entry (a name, a number) is shown as it is.
  EXPECT_STREQ(Translate("Wav00001.WAV"), "Wav00001.WAV");
  // The text is looked up with its %s still in it and filled afterwards. Filled first, it would no
  // longer match its entry.
  EXPECT_EQ(Format("ドライブ %s: として使うフォルダを選択してください", {"Q"}),
            "Choose the folder to use as drive Q:");
  // English puts its code before the extension, while the written language keeps the plain name.
  EXPECT_EQ(LocalFileName("Tavrolin", ".html"), "Tavrolin.en.html");
}

TEST_F(LanguageTest, ACountPicksItsPluralFormInEnglishAndIsOneFormInJapanese) {
  constexpr const char* waves = "WAVE %s 個";
  struct Row {
    std::int64_t count;
    const char* english;
  };
  for (const Row row : {Row{0, "0 waves"}, Row{1, "1 wave"}, Row{2, "2 waves"}}) {
    const std::string count = std::to_string(row.count);
    Choose("en");
    // The count is passed twice: as a number it picks the plural form, as text it fills the mark.
    // Zero takes the plural in English.
    EXPECT_EQ(FormatCount(waves, row.count, {count}), row.english);
    Choose("ja");
    EXPECT_EQ(FormatCount(waves, row.count, {count}), "WAVE " + count + " 個");
  }
  // A text without plural forms reads the same for every count.
  Choose("en");
  EXPECT_STREQ(TranslateCount("中断", 1), "Stop");
  EXPECT_STREQ(TranslateCount("中断", 2), "Stop");
}

TEST_F(LanguageTest, AnUnknownCodeChoosesEnglish) {
  // Japanese is current before this call, so the result shows that an unknown code switches to
  // English and does not leave the choice alone.
  Choose("de");
  EXPECT_EQ(Chosen(), "en");
}

TEST_F(LanguageTest, FormatFillsEachMarkInOrderAndLeavesExtraMarks) {
  EXPECT_EQ(Format("a %s b %s c", {"1", "2"}), "a 1 b 2 c");
  // With fewer values than marks, the marks left over stay in the text as %s.
  EXPECT_EQ(Format("a %s b %s c", {"1"}), "a 1 b %s c");
  EXPECT_EQ(Format("no mark", {"1"}), "no mark");
}

TEST_F(LanguageTest, TheTableIsSortedForItsSearch) {
  for (std::size_t c = 0; c < CatalogueCount(); ++c) {
    const Catalogue& catalogue = Catalogues()[c];
    // An empty catalogue would pass the loop below with nothing compared, so it is refused first.
    ASSERT_GT(catalogue.count, 0U) << catalogue.code;
    for (std::size_t i = 1; i < catalogue.count; ++i) {
      // Strictly less, so two entries for the same written text fail as well as two in the wrong
      // order.
      EXPECT_LT(catalogue.entries[i - 1].written, catalogue.entries[i].written) << catalogue.code;
    }
  }
}

}  // namespace
}  // namespace tavrolin::language

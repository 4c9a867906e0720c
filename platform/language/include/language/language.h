// The language the program speaks. Its own texts are written in Japanese; a
// catalogue (po/LANGUAGE.po, built into the program as a table) gives each of
// them in another language. The programs choose once, at start, from the
// user's settings; until then every text is shown as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrolin::language {

// The language the texts are written in: shown as they stand.
inline constexpr std::string_view kWritten = "ja";
// The language for every user whose language has no catalogue.
inline constexpr std::string_view kFallback = "en";

// Shows every later text in code ("ja", "en", ...): kWritten or a language
// with a catalogue; any other code chooses kFallback.
void Choose(std::string_view code);

// The code chosen last; kWritten before any choice.
std::string_view Chosen();

// The language of the user's settings, as Choose takes it: on Windows the
// user's interface language, elsewhere gettext's variables.
std::string OfUser();

// gettext's order: LANGUAGE (a list, the first with texts wins), then the
// first set of LC_ALL, LC_MESSAGES and LANG. "ja" for Japanese, a language
// with a catalogue for that one, kFallback for the rest ("C", "POSIX" too).
// Each value may be null or empty (unset).
std::string FromVariables(const char* languageList, const char* lcAll, const char* lcMessages,
                          const char* lang);

// Windows' LANGID of the user's interface language: Japanese or kFallback.
std::string FromWindowsLanguageId(unsigned languageId);

// The text in the chosen language: its catalogue entry, or text itself when
// the catalogue has none (the written language, names, numbers).
const char* Translate(const char* text);
std::string Translate(std::string_view text);

// A translated text with each "%s" replaced by the next of values, in order.
std::string Format(std::string_view text, std::initializer_list<std::string_view> values);

// The text in the chosen language as it reads for a count of count: an entry
// with plural forms gives one form for a count of one and the other for every
// other count (the rule of each catalogue built in); any other text as
// Translate gives it.
const char* TranslateCount(const char* text, std::int64_t count);
// As Format, in the form for a count of count.
std::string FormatCount(std::string_view text, std::int64_t count,
                        std::initializer_list<std::string_view> values);

// The file name of a page in the chosen language: "Tavrolin.html" in the
// written one, "Tavrolin.en.html" in English.
std::string LocalFileName(std::string_view stem, std::string_view extension);

// What a catalogue built into the program holds, for the tests.
struct Entry {
  std::string_view written;
  std::string_view translated;  // for a count of one, where plural is not empty
  std::string_view plural;      // for every other count; empty: one form for all
};
struct Catalogue {
  std::string_view code;
  const Entry* entries;  // sorted by written text
  std::size_t count;
};
// Every catalogue built in, one per po/*.po file.
const Catalogue* Catalogues();
std::size_t CatalogueCount();

}  // namespace tavrolin::language

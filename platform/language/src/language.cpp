/*
 * Picks a language and looks up texts in its catalogue. One shared pointer holds the choice, and
 * null stands for the written language, in which texts come back unchanged. OfUser derives a code
 * from the system's settings in the form Choose takes; Choose sets the pointer, and every lookup
 * afterwards reads it. The formatting functions translate the pattern first and fill in the values
 * afterwards, so values are never translated.
 */
#include "language/language.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrolin::language {

namespace {

// Set at start, before the first window; read on the host thread only.
const Catalogue*& ChosenCatalogue() {
  // Returned by reference, so Choose can assign through the call.
  static const Catalogue* chosen = nullptr;
  return chosen;
}

const Catalogue* CatalogueOf(std::string_view code) {
  for (std::size_t i = 0; i < CatalogueCount(); ++i) {
    if (Catalogues()[i].code == code) return &Catalogues()[i];
  }
  return nullptr;
}

// "ja_JP.UTF-8" and "ja@..." name "ja"; "pt_BR" names "pt_BR", then "pt".
bool Names(std::string_view value, std::string_view code) {
  // The character after the code must end it: "jam" begins with "ja" but goes on with "m", so it
  // does not name Japanese.
  if (value.substr(0, code.size()) != code) return false;
  return value.size() == code.size() || value[code.size()] == '_' || value[code.size()] == '.' ||
         value[code.size()] == '@';
}

// The code of one locale name we have texts for, or "".
std::string Known(std::string_view value) {
  if (Names(value, kWritten)) return std::string(kWritten);
  for (std::size_t i = 0; i < CatalogueCount(); ++i) {
    if (Names(value, Catalogues()[i].code)) return std::string(Catalogues()[i].code);
  }
  return {};
}

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

void Choose(std::string_view code) {
  if (code == kWritten) {
    ChosenCatalogue() = nullptr;
    return;
  }
  const Catalogue* catalogue = CatalogueOf(code);
  // If even the fallback has no catalogue the pointer becomes null, and texts are shown as
  // written.
  ChosenCatalogue() = catalogue != nullptr ? catalogue : CatalogueOf(kFallback);
}

std::string_view Chosen() {
  const Catalogue* catalogue = ChosenCatalogue();
  return catalogue != nullptr ? catalogue->code : kWritten;
}

std::string FromVariables(const char* languageList, const char* lcAll, const char* lcMessages,
                          const char* lang) {
  if (Set(languageList)) {
    std::string_view list(languageList);
    // Unknown entries are skipped: "xx:ja" gives "ja" when no catalogue is named "xx". A list
    // without a known entry leaves the decision to the variables below.
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      std::string known = Known(list.substr(0, colon));
      if (!known.empty()) return known;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  // The first variable that is set decides, even when its language is unknown: LC_ALL "xx" with
  // LANG "ja_JP" gives the fallback, and LANG is not read.
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (!Set(value)) continue;
    const std::string known = Known(value);
    return known.empty() ? std::string(kFallback) : known;
  }
  return std::string(kFallback);
}

std::string FromWindowsLanguageId(unsigned languageId) {
  constexpr unsigned kPrimaryMask = 0x3FF;
  constexpr unsigned kJapanese = 0x11;  // LANG_JAPANESE
  // The low ten bits hold the primary language and the rest the regional variant: 0x0411 & 0x3FF
  // is 0x11, Japanese.
  return (languageId & kPrimaryMask) == kJapanese ? std::string(kWritten) : std::string(kFallback);
}

std::string OfUser() {
#ifdef _WIN32
  return FromWindowsLanguageId(GetUserDefaultUILanguage());
#else
  return FromVariables(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                       std::getenv("LANG"));
#endif
}

namespace {

// The chosen catalogue's entry for text, or none.
const Entry* EntryOf(const char* text) {
  const Catalogue* catalogue = ChosenCatalogue();
  if (catalogue == nullptr || text == nullptr) return nullptr;
  const std::string_view written(text);
  const Entry* end = catalogue->entries + catalogue->count;
  // The binary search relies on entries sorted by written text. It finds the first entry not less
  // than the key, which may be a different text, hence the equality test below.
  const Entry* found = std::lower_bound(
      catalogue->entries, end, written,
      [](const Entry& entry, std::string_view key) { return entry.written < key; });
  return found != end && found->written == written ? found : nullptr;
}

// The search resumes in the pattern after each mark, so a "%s" inside a value is left as it is.
// Marks beyond the last value stay in the text, and surplus values are ignored.
std::string Filled(const std::string& pattern, std::initializer_list<std::string_view> values) {
  std::string result;
  const auto* value = values.begin();
  std::size_t at = 0;
  for (;;) {
    const std::size_t mark = pattern.find("%s", at);
    if (mark == std::string::npos || value == values.end()) break;
    result.append(pattern, at, mark - at).append(*value++);
    at = mark + 2;
  }
  return result.append(pattern, at);
}

}  // namespace

const char* Translate(const char* text) {
  // Each translation ends in a NUL in the table, so its data is a C string.
  const Entry* entry = EntryOf(text);
  return entry != nullptr ? entry->translated.data() : text;
}

// The copy supplies the closing NUL that a view may lack. It lives until the result has been
// built, which matters when the text itself comes back.
std::string Translate(std::string_view text) { return Translate(std::string(text).c_str()); }

// Zero and negative counts take the plural form too; an entry without one gives its single form
// for every count.
const char* TranslateCount(const char* text, std::int64_t count) {
  const Entry* entry = EntryOf(text);
  if (entry == nullptr) return text;
  // Every catalogue's rule is "one, or any other count" (scripts/po-table).
  if (!entry->plural.empty() && count != 1) return entry->plural.data();
  return entry->translated.data();
}

std::string Format(std::string_view text, std::initializer_list<std::string_view> values) {
  return Filled(Translate(text), values);
}

std::string FormatCount(std::string_view text, std::int64_t count,
                        std::initializer_list<std::string_view> values) {
  return Filled(TranslateCount(std::string(text).c_str(), count), values);
}

std::string LocalFileName(std::string_view stem, std::string_view extension) {
  std::string name(stem);
  // Uses the code of the catalogue in effect, so a language that fell back to English gets the
  // ".en" page.
  if (Chosen() != kWritten) name.append(".").append(Chosen());
  return name.append(extension);
}

}  // namespace tavrolin::language

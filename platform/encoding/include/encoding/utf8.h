// UTF-8, the program's inner encoding, and UTF-16, the encoding of Win32 calls
// and of some settings files.
//
// Invalid input never fails: every ill-formed part (a stray byte, a truncated
// or overlong sequence, a surrogate, a value above U+10FFFF, an unpaired
// UTF-16 surrogate, an odd last byte) stands for one U+FFFD. In UTF-8 an
// ill-formed part is the longest start of a well-formed sequence, or else one
// byte, as Unicode recommends; so the same bytes always give the same text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrolin::encoding {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

bool IsValidUtf8(std::string_view text);

// The character that starts at text[position]; moves position past it (at
// least one byte). position must be below text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& position);

// Surrogates and values above U+10FFFF are written as U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// The text with every ill-formed part replaced.
std::string ToValidUtf8(std::string_view text);

// Code points, an ill-formed part counting as one.
std::size_t CountCodePoints(std::string_view text);

// The first count code points of text, never cut inside a character.
std::string_view CutToCodePoints(std::string_view text, std::size_t count);

namespace detail {
// Units of the character at text[i]: two for a whole surrogate pair, else one.
template <typename Unit>
std::size_t Utf16CharacterUnits(std::basic_string_view<Unit> text, std::size_t i) {
  const auto unit = static_cast<char32_t>(text[i]);
  const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
  if (!lead || i + 1 >= text.size()) return 1;
  const auto next = static_cast<char32_t>(text[i + 1]);
  return next >= 0xDC00 && next <= 0xDFFF ? 2 : 1;
}
}  // namespace detail

// Places in UTF-16 text (a text box's caret) counted in characters, as the
// forms model counts them: a surrogate pair is one character, and so is an
// unpaired surrogate, which becomes one U+FFFD in UTF-8. Unit is char16_t, or
// wchar_t on Windows.
// The characters that start in the first `units` units (a cut inside a pair
// counts the pair).
template <typename Unit>
std::size_t Utf16CodePoints(std::basic_string_view<Unit> text, std::size_t units) {
  units = std::min(units, text.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < units; i += detail::Utf16CharacterUnits(text, i)) ++points;
  return points;
}
// The units of the first `codePoints` characters, never ending inside a pair.
template <typename Unit>
std::size_t Utf16Units(std::basic_string_view<Unit> text, std::size_t codePoints) {
  std::size_t units = 0;
  for (std::size_t seen = 0; units < text.size() && seen < codePoints; ++seen) {
    units += detail::Utf16CharacterUnits(text, units);
  }
  return units;
}

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// bytes: UTF-16 little-endian without its byte-order mark.
std::string Utf16LeToUtf8(std::string_view bytes);

// Checks a text that arrives in pieces; a character may straddle two pieces.
class Utf8Checker {
 public:
  void Feed(std::string_view piece);
  // True when everything fed so far is valid UTF-8 and ends on a whole character.
  bool Finish() const;
  // False as soon as an invalid byte has been seen.
  bool StillValid() const { return valid_; }

 private:
  bool valid_ = true;
  int pending_ = 0;        // continuation bytes still wanted
  unsigned char low_ = 0;  // allowed range of the next continuation byte
  unsigned char high_ = 0;
};

// Decodes UTF-16 little-endian that arrives in pieces of any length.
class Utf16LeDecoder {
 public:
  void Feed(std::string_view bytes, std::string& out);
  // Writes what an unfinished unit or surrogate pair left behind.
  void Finish(std::string& out);

 private:
  void Unit(char16_t unit, std::string& out);

  int oddByte_ = -1;            // first byte of a unit split between pieces
  char16_t highSurrogate_ = 0;  // 0: none waiting
};

#ifdef _WIN32
// For Win32 calls, whose wchar_t is a UTF-16 code unit.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
#endif

}  // namespace tavrolin::encoding

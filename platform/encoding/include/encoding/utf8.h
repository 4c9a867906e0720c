// UTF-8, the program's inner encoding, and UTF-16, the encoding of Win32 calls
// and of some settings files.
//
// Invalid input never fails: every ill-formed part (a stray byte, a truncated
// or overlong sequence, a surrogate, a value above U+10FFFF, an unpaired
// UTF-16 surrogate, an odd last byte) stands for one U+FFFD. In UTF-8 an
// ill-formed part is the longest start of a well-formed sequence, or else one
// byte, as Unicode recommends; so the same bytes always give the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrolin::encoding {

inline constexpr char32_t ReplacementCharacter = U'\uFFFD';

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

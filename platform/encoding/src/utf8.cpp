/*
 * Converts between UTF-8, UTF-16 and code points, putting U+FFFD where the input is malformed. The
 * UTF-8 readers that produce output or counts step through the text with DecodeUtf8, which shares
 * its table of lead bytes with Utf8Checker, so both accept the same sequences. The checker and
 * Utf16LeDecoder keep their state between calls to Feed, so input may arrive cut at any byte;
 * Finish then accounts for a character left incomplete.
 */
#include "encoding/utf8.h"

namespace tavrolin::encoding {

namespace {

// What a lead byte promises: how many continuation bytes follow, and the range
// allowed for the first of them (which rules out overlong forms, surrogates
// and values above U+10FFFF). Later continuation bytes are always 80..BF.
struct Lead {
  int continuations = -1;  // -1: the byte cannot start a character
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {0};
  if (byte >= 0xC2 && byte <= 0xDF) return {1};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {};
}

bool IsSurrogate(char32_t codePoint) { return codePoint >= 0xD800 && codePoint <= 0xDFFF; }

}  // namespace

// Needs position < text.size(), and moves it on by at least one byte, so loops over it end. A
// failing sequence stops before the byte that broke it, which the next call reads afresh: E2 82 41
// gives one U+FFFD and then "A".
char32_t DecodeUtf8(std::string_view text, std::size_t& position) {
  const auto first = static_cast<unsigned char>(text[position++]);
  const Lead lead = LeadOf(first);
  if (lead.continuations < 0) return kReplacementCharacter;
  if (lead.continuations == 0) return first;

  // The mask keeps the lead byte's payload: 1F, 0F or 07 for one, two or three continuations. E2
  // 82 AC builds 2, then 0x82, then 0x20AC.
  char32_t codePoint = first & (0x3F >> lead.continuations);
  unsigned char low = lead.low;
  unsigned char high = lead.high;
  for (int i = 0; i < lead.continuations; ++i) {
    if (position >= text.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte < low || byte > high) return kReplacementCharacter;
    codePoint = (codePoint << 6) | (byte & 0x3F);
    ++position;
    low = 0x80;
    high = 0xBF;
  }
  return codePoint;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  // Replaced before the length is chosen, so every value passed in yields well-formed UTF-8.
  if (IsSurrogate(codePoint) || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  Utf8Checker checker;
  checker.Feed(text);
  return checker.Finish();
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t start = position;
    const char32_t codePoint = DecodeUtf8(text, position);
    // A genuine U+FFFD in the text takes this branch too and comes out as the same three bytes.
    if (codePoint == kReplacementCharacter) {
      AppendUtf8(out, codePoint);
    } else {
      out.append(text.substr(start, position - start));
    }
  }
  return out;
}

// A malformed sequence counts once for each U+FFFD that DecodeUtf8 would return for it.
std::size_t CountCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t position = 0; position < text.size(); ++count) DecodeUtf8(text, position);
  return count;
}

// Never cuts inside a well-formed character; a count beyond the end returns the whole text.
std::string_view CutToCodePoints(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < count && position < text.size(); ++i) DecodeUtf8(text, position);
  return text.substr(0, position);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    const char32_t codePoint = DecodeUtf8(text, position);
    if (codePoint < 0x10000) {
      out += static_cast<char16_t>(codePoint);
    } else {
      // U+1F600 leaves offset 0xF600: its upper bits 0x3D give D83D, its low ten bits 0x200 give
      // DE00.
      const char32_t offset = codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (offset >> 10));
      out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out,
                 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // a lone surrogate comes out as U+FFFD
    }
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  Utf16LeDecoder decoder;
  decoder.Feed(bytes, out);
  decoder.Finish(out);
  return out;
}

// An invalid byte is final: later pieces are ignored.
void Utf8Checker::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (!valid_) return;
    const auto byte = static_cast<unsigned char>(c);
    if (pending_ > 0) {
      if (byte < low_ || byte > high_) {
        valid_ = false;
        return;
      }
      --pending_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    const Lead lead = LeadOf(byte);
    if (lead.continuations < 0) {
      valid_ = false;
      return;
    }
    pending_ = lead.continuations;
    low_ = lead.low;
    high_ = lead.high;
  }
}

// A nonzero pending_ means the text ended inside a character.
bool Utf8Checker::Finish() const { return valid_ && pending_ == 0; }

void Utf16LeDecoder::Feed(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (oddByte_ < 0) {
      oddByte_ = byte;
      continue;
    }
    // The earlier byte is the low half: 3D D8 makes D83D.
    Unit(static_cast<char16_t>(oddByte_ | (byte << 8)), out);
    oddByte_ = -1;
  }
}

// Call after the last Feed. A held surrogate and an odd byte each give a U+FFFD; clearing both
// leaves the decoder ready for new input.
void Utf16LeDecoder::Finish(std::string& out) {
  if (highSurrogate_ != 0) AppendUtf8(out, kReplacementCharacter);
  if (oddByte_ >= 0) AppendUtf8(out, kReplacementCharacter);
  highSurrogate_ = 0;
  oddByte_ = -1;
}

void Utf16LeDecoder::Unit(char16_t unit, std::string& out) {
  const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
  const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
  // Zero can mark "none held" because it is not a surrogate value.
  if (highSurrogate_ != 0) {
    if (isLow) {
      AppendUtf8(out,
                 0x10000 + ((char32_t{highSurrogate_} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
      highSurrogate_ = 0;
      return;
    }
    // The held unit has no partner, but the current one is still handled below: D83D 0041 gives
    // U+FFFD and "A", and a second high surrogate is held in its turn.
    AppendUtf8(out, kReplacementCharacter);
    highSurrogate_ = 0;
  }
  if (isHigh) {
    highSurrogate_ = unit;
  } else {
    AppendUtf8(out, unit);  // a lone low surrogate comes out as U+FFFD
  }
}

}  // namespace tavrolin::encoding

#ifdef _WIN32
namespace tavrolin::encoding {

// The wide conversions copy unit by unit, which is right only while both types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Utf8ToWide(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace tavrolin::encoding
#endif

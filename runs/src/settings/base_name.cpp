#include "encoding/utf8.h"
#include "runs/settings.h"

namespace tavrolin::runs {

namespace {

// The characters that reorder the text around them on screen.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The characters that break a line, or show as nothing, inside a name.
bool IsInvisibleOrBreak(char32_t c) {
  return c == 0x200B || c == 0x2028 || c == 0x2029 || c == 0x2060 || c == 0xFEFF;
}

}  // namespace

bool IsSafeBaseName(std::string_view text) {
  if (!encoding::IsValidUtf8(text)) return false;
  // A leading dot makes hidden names (.00001.WAV, .a00001.WAV).
  if (text.starts_with('.')) return false;
  for (std::size_t position = 0; position < text.size();) {
    const char32_t c = encoding::DecodeUtf8(text, position);
    const bool isControl =
        c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsBidiControl(c) || IsInvisibleOrBreak(c);
    if (isControl || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos)
      return false;
  }
  return true;
}

}  // namespace tavrolin::runs

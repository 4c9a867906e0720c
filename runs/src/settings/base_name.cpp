#include "encoding/utf8.h"
#include "runs/settings.h"

namespace tavrolin::runs {

bool IsSafeBaseName(std::string_view text) {
  if (!encoding::IsValidUtf8(text)) return false;
  for (std::size_t position = 0; position < text.size();) {
    const char32_t c = encoding::DecodeUtf8(text, position);
    const bool isControl = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (isControl || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos)
      return false;
  }
  return true;
}

}  // namespace tavrolin::runs

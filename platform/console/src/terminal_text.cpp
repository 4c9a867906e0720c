/*
 * Decides whether text can go to a terminal as it stands and, if not, rewrites it as shell-quoted
 * runs. A first scan stops at the first unsafe character; when there is none, the text is copied
 * unchanged. Otherwise a second scan starts over with the same test, switching between plain and
 * escaped runs.
 */
#include "console/terminal_text.h"

#include <unistd.h>

#include "encoding/utf8.h"

namespace tavrolin::console {

namespace {

bool IsUnsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// One character: unsafe (or ill-formed) ones come back as true.
bool NextIsUnsafe(std::string_view text, std::size_t& position) {
  const std::size_t start = position;
  const char32_t c = encoding::DecodeUtf8(text, position);
  // Broken bytes and a real U+FFFD both decode to this value, so the bytes consumed tell them
  // apart.
  if (c == encoding::kReplacementCharacter) {
    return text.substr(start, position - start) != "\xEF\xBF\xBD";  // ill-formed
  }
  return IsUnsafe(c);
}

void AppendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      // Three octal digits, zeros kept: 0x1B gives \033.
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

std::string QuotedForTerminal(std::string_view text) {
  bool unsafe = false;
  for (std::size_t i = 0; i < text.size() && !unsafe;) unsafe = NextIsUnsafe(text, i);
  if (!unsafe) return std::string(text);

  enum class Part { None, Plain, Escaped };
  Part part = Part::None;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (NextIsUnsafe(text, i)) {
      if (part != Part::Escaped) out += part == Part::Plain ? "'$'" : "$'";
      part = Part::Escaped;
      // Escaped byte by byte: U+202E comes out as \342\200\256.
      for (std::size_t j = start; j < i; ++j)
        AppendEscape(out, static_cast<unsigned char>(text[j]));
      continue;
    }
    if (part != Part::Plain) out += part == Part::Escaped ? "''" : "'";
    part = Part::Plain;
    // Closes the quotes, adds an escaped quote and reopens them, so the run stays Plain.
    if (text[start] == '\'') {
      out += "'\\''";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  // The text is not empty here, so a run is open; both kinds end with this quote.
  out += "'";
  return out;
}

std::string ForStream(std::FILE* stream, std::string_view text) {
  if (isatty(fileno(stream)) != 1) return std::string(text);
  return QuotedForTerminal(text);
}

}  // namespace tavrolin::console

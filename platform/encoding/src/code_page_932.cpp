#include "encoding/code_page_932.h"

#include "encoding/utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <vector>
#endif

namespace tavrolin::encoding {

bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsCp932TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

std::size_t Cp932CharacterLength(std::string_view bytes, std::size_t position) {
  const bool pair = position + 1 < bytes.size() &&
                    IsCp932LeadByte(static_cast<unsigned char>(bytes[position])) &&
                    IsCp932TrailByte(static_cast<unsigned char>(bytes[position + 1]));
  return pair ? 2 : 1;
}

#ifdef _WIN32

namespace {

constexpr UINT CodePage932 = 932;
// Win32 counts in int; pieces of this size keep every count far below its limit.
constexpr std::size_t kPieceBytes = 1 << 16;

// Converts one piece, or returns false when a byte of it is invalid.
bool AppendPiece(std::string_view piece, std::string& out) {
  if (piece.empty()) return true;
  const int inCount = static_cast<int>(piece.size());
  const int wideCount =
      MultiByteToWideChar(CodePage932, MB_ERR_INVALID_CHARS, piece.data(), inCount, nullptr, 0);
  if (wideCount <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
  if (MultiByteToWideChar(CodePage932, MB_ERR_INVALID_CHARS, piece.data(), inCount, wide.data(),
                          wideCount) != wideCount) {
    return false;
  }
  out += WideToUtf8(wide);
  return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
  std::string out;
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t end = position;
    while (end < bytes.size() && end - position < kPieceBytes)
      end += Cp932CharacterLength(bytes, end);
    const std::string_view piece = bytes.substr(position, end - position);
    if (!AppendPiece(piece, out)) {
      // Some character of the piece is invalid: convert it one character at a time.
      for (std::size_t at = 0; at < piece.size();) {
        const std::size_t length = Cp932CharacterLength(piece, at);
        if (!AppendPiece(piece.substr(at, length), out)) AppendUtf8(out, kReplacementCharacter);
        at += length;
      }
    }
    position = end;
  }
  return out;
}

std::string Utf8ToCp932(std::string_view text) {
  std::string out;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = position;
    while (end < text.size() && end - position < kPieceBytes) DecodeUtf8(text, end);
    // Code Page 932 holds nothing beyond the BMP; one U+FFFD, so one "?", per
    // such character, where a surrogate pair could otherwise give two.
    std::wstring wide;
    for (std::size_t at = position; at < end;) {
      const char32_t codePoint = DecodeUtf8(text, at);
      wide += static_cast<wchar_t>(codePoint < 0x10000 ? codePoint : kReplacementCharacter);
    }
    const int wideCount = static_cast<int>(wide.size());
    char defaultCharacter[] = "?";
    const int count = WideCharToMultiByte(CodePage932, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount,
                                          nullptr, 0, defaultCharacter, nullptr);
    if (count > 0) {
      const std::size_t start = out.size();
      out.resize(start + static_cast<std::size_t>(count));
      WideCharToMultiByte(CodePage932, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount,
                          out.data() + start, count, defaultCharacter, nullptr);
    }
    position = end;
  }
  return out;
}

#else

namespace {

// One iconv conversion, closed when it goes out of scope.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (IsOpen()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool IsOpen() const {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1
    return handle_ != reinterpret_cast<iconv_t>(-1);
  }

  // Converts input into out; at an input it cannot convert, appends
  // replacement and skips skipLength(input, position) bytes.
  template <typename SkipLength>
  void Convert(std::string_view input, std::string& out, std::string_view replacement,
               SkipLength skipLength) {
    std::vector<char> buffer(4096);
    std::size_t position = 0;
    while (position < input.size()) {
      // iconv's prototype takes a non-const input pointer but does not write through it.
      char* in = const_cast<char*>(input.data() + position);
      std::size_t inLeft = input.size() - position;
      char* outPointer = buffer.data();
      std::size_t outLeft = buffer.size();
      const std::size_t result = iconv(handle_, &in, &inLeft, &outPointer, &outLeft);
      const int error = errno;
      out.append(buffer.data(), buffer.size() - outLeft);
      position = input.size() - inLeft;
      if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
      // EILSEQ (invalid or unconvertible) or EINVAL (cut off at the end).
      out += replacement;
      position += skipLength(input, position);
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::string replacement;
  AppendUtf8(replacement, kReplacementCharacter);
  Iconv converter("UTF-8", "CP932");
  if (!converter.IsOpen()) {
    // No converter installed: ASCII still reads, everything else is unreadable.
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else {
        out += replacement;
      }
    }
    return out;
  }
  converter.Convert(bytes, out, replacement, Cp932CharacterLength);
  return out;
}

std::string Utf8ToCp932(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Iconv converter("CP932", "UTF-8");
  const auto characterLength = [](std::string_view input, std::size_t position) {
    const std::size_t start = position;
    DecodeUtf8(input, position);
    return position - start;
  };
  if (!converter.IsOpen()) {
    for (std::size_t position = 0; position < text.size();) {
      const std::size_t length = characterLength(text, position);
      out +=
          length == 1 && static_cast<unsigned char>(text[position]) < 0x80 ? text[position] : '?';
      position += length;
    }
    return out;
  }
  converter.Convert(text, out, "?", characterLength);
  return out;
}

#endif

}  // namespace tavrolin::encoding

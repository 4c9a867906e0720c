#include "runs/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "runs/text.h"

#include "encoding/code_page_932.h"
#include "encoding/utf8.h"

namespace tavrolin::runs {

namespace {

enum class StoredEncoding { Utf8, Utf16Le, Cp932 };

// Enough UTF-8 for MaxValueBytes of any stored encoding, plus an opening quote.
constexpr std::size_t KeptValueBytes = 4 * MaxValueBytes + 8;
constexpr std::size_t PieceBytes = 1 << 16;

bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }
bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// A file read in pieces; a read error ends it where it happens.
class InputFile {
 public:
  InputFile(files::FileSystem& fs, const std::string& path) {
    try {
      file_ = fs.OpenRead(path);
    } catch (const files::FileError&) {
      file_.reset();
    }
  }

  bool IsOpen() const { return file_ != nullptr; }

  // The next piece; empty at the end of the file or after a read error.
  std::string_view Next() {
    if (file_ == nullptr) return {};
    std::size_t count = 0;
    try {
      count = file_->Read(buffer_);
    } catch (const files::FileError&) {
      file_.reset();
    }
    return {reinterpret_cast<const char*>(buffer_.data()), count};
  }

 private:
  std::unique_ptr<files::RawFile> file_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(PieceBytes);
};

struct Detected {
  StoredEncoding encoding;
  std::size_t markLength;  // the byte-order mark to skip
};

std::optional<Detected> DetectEncoding(files::FileSystem& fs, const std::string& path) {
  InputFile file(fs, path);
  if (!file.IsOpen()) return std::nullopt;
  std::string_view piece = file.Next();
  if (piece.starts_with("\xEF\xBB\xBF")) return Detected{StoredEncoding::Utf8, 3};
  if (piece.starts_with("\xFF\xFE")) return Detected{StoredEncoding::Utf16Le, 2};
  encoding::Utf8Checker checker;
  for (; !piece.empty() && checker.StillValid(); piece = file.Next()) checker.Feed(piece);
  return Detected{checker.Finish() ? StoredEncoding::Utf8 : StoredEncoding::Cp932, 0};
}

// A stretch of one line with its leading blanks skipped and its trailing
// blanks dropped; only its first bytes are kept, so a line of any length
// costs little memory.
class Field {
 public:
  explicit Field(std::size_t keep) : keep_(keep) {}

  void Add(unsigned char byte) {
    if (length_ == 0 && IsBlank(byte)) return;
    if (head_.size() < keep_) head_ += static_cast<char>(byte);
    ++length_;
    if (!IsBlank(byte)) {
      trimmedLength_ = length_;
      last_ = byte;
    }
  }

  bool Equals(std::string_view name) const {
    return trimmedLength_ == name.size() &&
           EqualIgnoringAsciiCase(std::string_view(head_).substr(0, name.size()), name);
  }

  // The trimmed text, without one pair of enclosing quotes; as much of it as was kept.
  std::string_view Unquoted() const {
    std::string_view text(head_.data(), static_cast<std::size_t>(
                                            std::min<std::uint64_t>(trimmedLength_, head_.size())));
    const bool quoted = trimmedLength_ >= 2 && (head_[0] == '"' || head_[0] == '\'') &&
                        last_ == static_cast<unsigned char>(head_[0]);
    if (!quoted) return text;
    const auto innerLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(trimmedLength_ - 2, head_.size() - 1));
    return text.substr(1, innerLength);
  }

  void Clear() {
    head_.clear();
    length_ = 0;
    trimmedLength_ = 0;
    last_ = 0;
  }

 private:
  std::size_t keep_;
  std::string head_;
  std::uint64_t length_ = 0;         // bytes after the leading blanks
  std::uint64_t trimmedLength_ = 0;  // up to the last non-blank byte
  unsigned char last_ = 0;           // the last non-blank byte
};

// Finds the raw value of one key of one section in bytes fed line by line.
class ValueFinder {
 public:
  ValueFinder(std::string section, std::string key, StoredEncoding encoding)
      : section_(std::move(section)),
        key_(std::move(key)),
        cp932_(encoding == StoredEncoding::Cp932),
        name_(std::max(section_.size(), key_.size()) + 1),
        value_(KeptValueBytes) {}

  // Returns true once the answer is known, so the rest need not be read.
  bool Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && !done_; ++i) {
      if (line_ == Line::Skip) {
        // Nothing of a skipped line matters but its end.
        i = static_cast<std::size_t>(
            std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                         [](char c) { return IsLineEnd(static_cast<unsigned char>(c)); }) -
            bytes.begin());
        if (i == bytes.size()) break;
      }
      Byte(static_cast<unsigned char>(bytes[i]));
    }
    return done_;
  }

  // The end of the file ends the last line.
  void Finish() {
    if (!done_) EndLine();
  }

  // The value, kept as stored; nothing when the key or the section is missing.
  const std::optional<std::string>& Found() const { return found_; }

 private:
  enum class Line { Start, Skip, Header, Key, Value };

  void Byte(unsigned char byte) {
    // In Code Page 932 a trail byte can look like ']'; it never looks like a
    // blank, '=', ';', a quote or a line end.
    const bool isTrail = leadBefore_ && encoding::IsCp932TrailByte(byte);
    leadBefore_ = cp932_ && !isTrail && encoding::IsCp932LeadByte(byte);

    if (IsLineEnd(byte)) {
      EndLine();
      return;
    }
    switch (line_) {
      case Line::Start:
        if (IsBlank(byte)) return;
        if (byte == '[') {
          line_ = Line::Header;
        } else if (byte == ';' || !inSection_) {
          line_ = Line::Skip;
        } else {
          line_ = Line::Key;
          name_.Add(byte);
        }
        return;
      case Line::Skip:
        return;
      case Line::Header:
        if (byte == ']' && !isTrail) {
          closed_ = true;
          closedOnSection_ = name_.Equals(section_);
        }
        name_.Add(byte);
        return;
      case Line::Key:
        if (byte == '=') {
          line_ = name_.Equals(key_) ? Line::Value : Line::Skip;
        } else {
          name_.Add(byte);
        }
        return;
      case Line::Value:
        value_.Add(byte);
        return;
    }
  }

  void EndLine() {
    if (line_ == Line::Value) {
      found_ = std::string(value_.Unquoted());
      done_ = true;
    } else if (line_ == Line::Header && closed_) {
      // The first matching section is the only one read.
      if (inSection_) done_ = true;
      inSection_ = closedOnSection_;
    }
    line_ = Line::Start;
    leadBefore_ = false;
    closed_ = false;
    closedOnSection_ = false;
    name_.Clear();
    value_.Clear();
  }

  const std::string section_;
  const std::string key_;
  const bool cp932_;

  Line line_ = Line::Start;
  bool leadBefore_ = false;       // the byte before was a Code Page 932 lead byte
  bool closed_ = false;           // the header line has a ']'
  bool closedOnSection_ = false;  // the name up to its last ']' is section_
  bool inSection_ = false;
  bool done_ = false;
  Field name_;
  Field value_;
  std::optional<std::string> found_;
};

// The value cut to MaxValueBytes of its stored encoding at a character
// boundary. A UTF-16 value arrives here already as UTF-8.
std::string_view CutToStoredLength(std::string_view value, StoredEncoding encoding) {
  std::size_t stored = 0;
  std::size_t position = 0;
  while (position < value.size()) {
    std::size_t next = position;
    std::size_t width = 0;
    if (encoding == StoredEncoding::Cp932) {
      next += encoding::Cp932CharacterLength(value, position);
      width = next - position;
    } else if (encoding == StoredEncoding::Utf8) {
      encoding::DecodeUtf8(value, next);
      width = next - position;
    } else {
      width = encoding::DecodeUtf8(value, next) >= 0x10000 ? 4 : 2;
    }
    if (stored + width > MaxValueBytes) break;
    stored += width;
    position = next;
  }
  return value.substr(0, position);
}

std::string StoredToUtf8(std::string_view value, StoredEncoding encoding) {
  switch (encoding) {
    case StoredEncoding::Cp932:
      return encoding::Cp932ToUtf8(value);
    case StoredEncoding::Utf8:
      return encoding::ToValidUtf8(value);
    case StoredEncoding::Utf16Le:
      break;
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> ReadIniValue(files::FileSystem& fs, const std::string& path,
                                        std::string_view section, std::string_view key) {
  const std::optional<Detected> detected = DetectEncoding(fs, path);
  if (!detected) return std::nullopt;
  const StoredEncoding stored = detected->encoding;

  // Names are compared in the file's own encoding; UTF-16 is read as UTF-8.
  const bool cp932 = stored == StoredEncoding::Cp932;
  ValueFinder finder(cp932 ? encoding::Utf8ToCp932(section) : std::string(section),
                     cp932 ? encoding::Utf8ToCp932(key) : std::string(key), stored);

  InputFile file(fs, path);
  if (!file.IsOpen()) return std::nullopt;
  std::string_view piece = file.Next();
  piece.remove_prefix(std::min(piece.size(), detected->markLength));
  encoding::Utf16LeDecoder decoder;
  std::string decoded;
  bool known = false;
  for (; !piece.empty() && !known; piece = file.Next()) {
    if (stored == StoredEncoding::Utf16Le) {
      decoded.clear();
      decoder.Feed(piece, decoded);
      known = finder.Feed(decoded);
    } else {
      known = finder.Feed(piece);
    }
  }
  if (!known) {
    if (stored == StoredEncoding::Utf16Le) {
      decoded.clear();
      decoder.Finish(decoded);
      finder.Feed(decoded);
    }
    finder.Finish();
  }
  if (!finder.Found()) return std::nullopt;

  std::string value = StoredToUtf8(CutToStoredLength(*finder.Found(), stored), stored);
  // The value ends at a NUL, as a C string would.
  value.erase(std::min(value.find('\0'), value.size()));
  return value;
}

}  // namespace tavrolin::runs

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

// Enough UTF-8 for kMaxValueBytes of any stored encoding, plus an opening quote.
constexpr std::size_t kKeptValueBytes = 4 * kMaxValueBytes + 8;
constexpr std::size_t kPieceBytes = 1 << 16;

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
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kPieceBytes);
};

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

  // The trimmed text when all of it was kept.
  std::optional<std::string_view> Whole() const {
    if (trimmedLength_ > head_.size()) return std::nullopt;
    return std::string_view(head_).substr(0, static_cast<std::size_t>(trimmedLength_));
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

// The value cut to kMaxValueBytes of its stored encoding at a character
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
    if (stored + width > kMaxValueBytes) break;
    stored += width;
    position = next;
  }
  return value.substr(0, position);
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string StoredToUtf8(std::string_view value, StoredEncoding encoding) {
  // ASCII reads the same in every stored encoding.
  if (IsAscii(value)) return std::string(value);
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

// Reads the wanted keys of the first section of a name from bytes fed line
// by line, as the file is stored (UTF-16 arrives as UTF-8).
class SectionReader {
 public:
  SectionReader(std::string_view section, const WantedKeys& wanted, StoredEncoding encoding)
      : section_(encoding == StoredEncoding::Cp932 ? encoding::Utf8ToCp932(section)
                                                   : std::string(section)),
        wanted_(wanted),
        encoding_(encoding),
        // A key's name takes no more bytes stored than as UTF-8.
        name_(std::max(section_.size(), wanted.longestName) + 1),
        value_(kKeptValueBytes) {}

  // Returns true once the section has ended, so the rest need not be read.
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

  // The end of the file ends the last line. The values as UTF-8.
  IniSection::Values Finish() {
    if (!done_) EndLine();
    for (std::optional<std::string>& value : values_) {
      if (value && !IsAscii(*value)) *value = StoredToUtf8(*value, encoding_);
    }
    return std::move(values_);
  }

 private:
  enum class Line { Start, Skip, Header, Key, Value };

  void Byte(unsigned char byte) {
    // In Code Page 932 a trail byte can look like ']'; it never looks like a
    // blank, '=', ';', a quote or a line end.
    const bool isTrail = leadBefore_ && encoding::IsCp932TrailByte(byte);
    leadBefore_ = encoding_ == StoredEncoding::Cp932 && !isTrail && encoding::IsCp932LeadByte(byte);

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
          line_ = WantedKey() ? Line::Value : Line::Skip;
        } else {
          name_.Add(byte);
        }
        return;
      case Line::Value:
        value_.Add(byte);
        return;
    }
  }

  // Whether the key of this line is wanted and not met before; if so, its slot is slot_.
  bool WantedKey() {
    const std::optional<std::string_view> name = name_.Whole();
    if (!name) return false;
    const std::string key = AsciiLower(StoredToUtf8(*name, encoding_));
    if (key.size() > wanted_.longestName) return false;
    const std::optional<std::size_t> slot = wanted_.slotOf(key);
    if (!slot || *slot >= wanted_.slots) return false;
    // The slots grow with the keys met, so a small file costs little.
    if (*slot >= values_.size()) values_.resize(*slot + 1);
    if (values_[*slot]) return false;
    slot_ = *slot;
    return true;
  }

  void EndLine() {
    if (line_ == Line::Value) {
      // Kept as stored until the file's encoding is known; the value ends at
      // a NUL, as a C string would.
      const std::string_view value = CutToStoredLength(value_.Unquoted(), encoding_);
      values_[slot_] = std::string(value.substr(0, value.find('\0')));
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
  const WantedKeys& wanted_;
  const StoredEncoding encoding_;

  Line line_ = Line::Start;
  bool leadBefore_ = false;       // the byte before was a Code Page 932 lead byte
  bool closed_ = false;           // the header line has a ']'
  bool closedOnSection_ = false;  // the name up to its last ']' is section_
  bool inSection_ = false;
  bool done_ = false;
  Field name_;
  Field value_;
  std::size_t slot_ = 0;  // where the value of this line goes
  IniSection::Values values_;
};

}  // namespace

const std::optional<std::string>& IniSection::Value(std::size_t slot) const {
  static const std::optional<std::string> kMissing;
  return slot < values_.size() ? values_[slot] : kMissing;
}

IniSection ReadIniSection(files::FileSystem& fs, const std::string& path, std::string_view section,
                          const WantedKeys& wanted) {
  InputFile file(fs, path);
  if (!file.IsOpen()) return IniSection();
  std::string_view piece = file.Next();

  if (piece.starts_with("\xEF\xBB\xBF")) {
    piece.remove_prefix(3);
    SectionReader reader(section, wanted, StoredEncoding::Utf8);
    while (!piece.empty() && !reader.Feed(piece)) piece = file.Next();
    return IniSection(reader.Finish());
  }

  if (piece.starts_with("\xFF\xFE")) {
    piece.remove_prefix(2);
    SectionReader reader(section, wanted, StoredEncoding::Utf16Le);
    encoding::Utf16LeDecoder decoder;
    std::string decoded;
    bool ended = false;
    for (; !piece.empty() && !ended; piece = file.Next()) {
      decoded.clear();
      decoder.Feed(piece, decoded);
      ended = reader.Feed(decoded);
    }
    if (!ended) {
      decoded.clear();
      decoder.Finish(decoded);
      reader.Feed(decoded);
    }
    return IniSection(reader.Finish());
  }

  // Without a mark the file is UTF-8 only when all of it is, so it is read
  // both ways at once until its bytes decide.
  encoding::Utf8Checker checker;
  SectionReader asUtf8(section, wanted, StoredEncoding::Utf8);
  SectionReader asCp932(section, wanted, StoredEncoding::Cp932);
  bool utf8Ended = false;
  bool cp932Ended = false;
  for (; !piece.empty(); piece = file.Next()) {
    if (checker.StillValid()) {
      checker.Feed(piece);
      if (checker.StillValid() && !utf8Ended) utf8Ended = asUtf8.Feed(piece);
    }
    if (!cp932Ended) cp932Ended = asCp932.Feed(piece);
    if (!checker.StillValid() && cp932Ended) break;
  }
  return IniSection(checker.Finish() ? asUtf8.Finish() : asCp932.Finish());
}

std::optional<std::string> ReadIniValue(files::FileSystem& fs, const std::string& path,
                                        std::string_view section, std::string_view key) {
  const std::string wantedKey = AsciiLower(key);
  const WantedKeys wanted{wantedKey.size(), 1, [&wantedKey](std::string_view name) {
                            return name == wantedKey ? std::optional<std::size_t>(0) : std::nullopt;
                          }};
  return ReadIniSection(fs, path, section, wanted).Value(0);
}

}  // namespace tavrolin::runs

#include "engine/wave_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tavrolin::engine {
namespace {

constexpr std::int64_t kHeaderBytes = 12;  // tag, size, form type
constexpr std::int64_t kChunkHeader = 8;
constexpr std::uint32_t kPlaceholderMax = 0xFFFFFFFF;
constexpr std::uint64_t kDs64PlaceholderMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kFmtMinimum = 14;  // up to the block align
constexpr std::int64_t kFmtWithBits = 16;
constexpr std::int64_t kFmtSubFormatAt = 24;
constexpr std::int64_t kDs64Fields = 16;  // RIFF size and data size, 64 bits each
constexpr std::uint16_t kExtensible = 0xFFFE;

// The ids the usual writers give their chunks. Where an odd chunk's pad byte
// is in doubt and a header could start on either side of it, the side whose
// id is one of these is the one the writer meant.
constexpr std::array<std::array<char, 4>, 23> kRegisteredChunkIds = {{
    {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}, {'L', 'I', 'S', 'T'}, {'J', 'U', 'N', 'K'},
    {'j', 'u', 'n', 'k'}, {'b', 'e', 'x', 't'}, {'f', 'a', 'c', 't'}, {'c', 'u', 'e', ' '},
    {'s', 'm', 'p', 'l'}, {'i', 'n', 's', 't'}, {'i', 'd', '3', ' '}, {'I', 'D', '3', ' '},
    {'P', 'A', 'D', ' '}, {'F', 'L', 'L', 'R'}, {'i', 'X', 'M', 'L'}, {'a', 'x', 'm', 'l'},
    {'d', 's', '6', '4'}, {'p', 'l', 's', 't'}, {'a', 'c', 'i', 'd'}, {'c', 'a', 'r', 't'},
    {'l', 'e', 'v', 'l'}, {'u', 'm', 'i', 'd'}, {'M', 'D', '5', ' '},
}};

// 32-bit sizes: 0 and 0xFFFFFFFF stand for "not known" (a writer that never
// came back to fill it in, or one that streams).
bool IsPlaceholder(std::uint64_t size) { return size == 0 || size == kPlaceholderMax; }
// In "ds64" the sizes are 64 bits wide, and 0xFFFFFFFF is a real one.
bool IsDs64Placeholder(std::uint64_t size) { return size == 0 || size == kDs64PlaceholderMax; }

// from + size as a position, or false when no file could reach it: such a
// size says as little as a placeholder, and a count worked out from it
// would be no count at all.
bool EndOf(std::int64_t from, std::uint64_t size, std::int64_t& end) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (from < 0 || size > static_cast<std::uint64_t>(kMax - from)) return false;
  end = from + static_cast<std::int64_t>(size);
  return true;
}

class Reader {
 public:
  Reader(ByteSource& bytes, bool bigEndian)
      : bytes_(bytes), length_(bytes.Length()), bigEndian_(bigEndian) {}

  std::int64_t Length() const { return length_; }
  bool Has(std::int64_t offset, std::int64_t count) const {
    return offset >= 0 && count <= length_ - offset;
  }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) {
    return bytes_.At(offset, count);
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    if (bigEndian_) {
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
             std::uint32_t{p[3]};
    }
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  std::uint16_t U16(const std::uint8_t* p) const {
    return bigEndian_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                      : static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::uint64_t U64(const std::uint8_t* p) const {
    std::uint64_t low = U32(p);
    std::uint64_t high = U32(p + 4);
    return bigEndian_ ? (low << 32 | high) : (high << 32 | low);
  }
  ByteSource& Source() { return bytes_; }

 private:
  ByteSource& bytes_;
  std::int64_t length_;
  bool bigEndian_;
};

enum class HeaderAt : std::uint8_t {
  None,   // no chunk can start here
  Whole,  // a chunk header inside the data
  Cut,    // the data ends before a header's 8 bytes: the wave may be cut short here
};

bool IsRegistered(std::span<const std::uint8_t> id) {
  return std::any_of(kRegisteredChunkIds.begin(), kRegisteredChunkIds.end(),
                     [&](const std::array<char, 4>& known) {
                       return std::memcmp(known.data(), id.data(), 4) == 0;
                     });
}

// Where the chunk after one of the given size starts. After an odd chunk the
// pad byte may be missing, or not 0: a header right after a 0 takes the 0 as
// the pad; a header on one side only of the pad position decides; headers on
// both sides go by their ids. With no header on either side the chunks end,
// and the byte is the pad only when it is 0.
std::int64_t NextChunk(Reader& reader, std::int64_t body, std::uint64_t size) {
  std::int64_t at = 0;
  if (!EndOf(body, size, at)) return std::numeric_limits<std::int64_t>::max();
  if ((size & 1) == 0 || at > reader.Length()) return at;
  // The pad position and a header after it, in one read.
  const std::int64_t held = std::min<std::int64_t>(reader.Length() - at, kChunkHeader + 1);
  const auto bytes =
      held > 0 ? reader.At(at, static_cast<std::size_t>(held)) : std::span<const std::uint8_t>();
  const auto kind = [&](std::int64_t from) {
    if (from > held) return HeaderAt::None;
    if (held - from < kChunkHeader) return HeaderAt::Cut;
    return CanBeChunkId(bytes.subspan(static_cast<std::size_t>(from), 4)) ? HeaderAt::Whole
                                                                          : HeaderAt::None;
  };
  const bool zero = held > 0 && bytes[0] == 0;
  const HeaderAt here = kind(0);
  const HeaderAt later = kind(1);
  if (zero && later != HeaderAt::None) return at + 1;
  if (here != HeaderAt::None && later == HeaderAt::None) return at;
  if (later != HeaderAt::None && here == HeaderAt::None) return at + 1;
  if (here == HeaderAt::Whole && later == HeaderAt::Whole && !IsRegistered(bytes.first(4)) &&
      IsRegistered(bytes.subspan(1, 4))) {
    return at + 1;
  }
  if (here != HeaderAt::None) return at;
  return zero ? at + 1 : at;
}

// Whether a RIFF-family tag starts at.
bool FamilyTagAt(Reader& reader, std::int64_t at) {
  WaveFamily family{};
  return reader.Has(at, 4) && FamilyOfTag(reader.At(at, 4), family);
}

bool IsId(std::span<const std::uint8_t> header, const char (&id)[5]) {
  return std::memcmp(header.data(), id, 4) == 0;
}

// A "fmt " chunk whose fields make sense, read into format.
bool ReadFormat(Reader& reader, std::int64_t body, std::uint32_t size, FormatChunk& format) {
  if (size < kFmtMinimum || !reader.Has(body, kFmtMinimum)) return false;
  const bool withBits = size >= kFmtWithBits && reader.Has(body, kFmtWithBits);
  auto b = reader.At(body, static_cast<std::size_t>(withBits ? kFmtWithBits : kFmtMinimum));
  FormatChunk read;
  read.formatTag = reader.U16(b.data());
  read.channels = reader.U16(b.data() + 2);
  read.sampleRate = reader.U32(b.data() + 4);
  read.byteRate = reader.U32(b.data() + 8);
  read.blockAlign = reader.U16(b.data() + 12);
  if (withBits) read.bitsPerSample = reader.U16(b.data() + 14);
  if (read.channels < 1 || read.sampleRate < 1 || read.blockAlign < 1) return false;
  if (read.formatTag == kExtensible && size >= kFmtSubFormatAt + 2 &&
      reader.Has(body + kFmtSubFormatAt, 2)) {
    read.subFormat = reader.U16(reader.At(body + kFmtSubFormatAt, 2).data());
  }
  format = read;
  return true;
}

// Goes on past the "data" chunk (body and size, inside the data) over whole
// chunks; returns where the last one ends, with its pad byte when that is 0.
std::int64_t WalkTrailing(Reader& reader, std::int64_t body, std::uint64_t size, int& chunks) {
  std::int64_t end = body + static_cast<std::int64_t>(size);
  while (chunks < kMaxChunks) {
    const std::int64_t at = NextChunk(reader, body, size);
    if (!reader.Has(at, kChunkHeader)) break;
    const auto header = reader.At(at, kChunkHeader);
    if (!CanBeChunkId(header.first(4))) break;
    const std::uint32_t next = reader.U32(header.data() + 4);
    ++chunks;
    if (!reader.Has(at + kChunkHeader, static_cast<std::int64_t>(next))) break;  // runs past
    body = at + kChunkHeader;
    size = next;
    end = body + static_cast<std::int64_t>(size);
  }
  if ((size & 1) != 0 && reader.Has(end, 1) && reader.At(end, 1)[0] == 0) ++end;
  // A tag right at the end is the next file's, whatever the chunks claim.
  if (FamilyTagAt(reader, end - 1)) --end;
  return end;
}

}  // namespace

bool FamilyOfTag(std::span<const std::uint8_t> tag, WaveFamily& family) {
  if (tag.size() < 4) return false;
  if (tag[0] == 'R') {
    if (tag[1] == 'I' && tag[2] == 'F' && (tag[3] == 'F' || tag[3] == 'X')) {
      family = tag[3] == 'F' ? WaveFamily::Riff : WaveFamily::Rifx;
      return true;
    }
    if (tag[1] == 'F' && tag[2] == '6' && tag[3] == '4') {
      family = WaveFamily::Rf64;
      return true;
    }
    return false;
  }
  if (tag[0] == 'B' && tag[1] == 'W' && tag[2] == '6' && tag[3] == '4') {
    family = WaveFamily::Bw64;
    return true;
  }
  return false;
}

bool CanBeChunkId(std::span<const std::uint8_t> id) {
  if (id.size() < 4) return false;
  WaveFamily family{};
  return std::all_of(id.begin(), id.begin() + 4,
                     [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
         !FamilyOfTag(id.first(4), family);
}

WaveWalk WalkWave(ByteSource& bytes, std::int64_t offset) {
  WaveWalk walk;
  if (offset < 0 || bytes.Length() - offset < kHeaderBytes) return walk;
  auto head = bytes.At(offset, static_cast<std::size_t>(kHeaderBytes));
  if (!FamilyOfTag(head.first(4), walk.family)) return walk;
  if (std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
    walk.form = FormType::Wave;
  } else if (std::memcmp(head.data() + 8, "XWMA", 4) == 0) {
    walk.form = FormType::Xwma;
  } else {
    return walk;
  }
  Reader reader(bytes, walk.family == WaveFamily::Rifx);
  walk.declaredSize = reader.U32(head.data() + 4);
  const bool sixtyFour = walk.family == WaveFamily::Rf64 || walk.family == WaveFamily::Bw64;
  bool ds64 = false;
  std::uint64_t ds64Riff = 0;
  std::uint64_t ds64Data = 0;

  std::int64_t at = offset + kHeaderBytes;
  std::uint32_t dataField = 0;  // the "data" chunk's own size field
  for (;;) {
    if (walk.chunks >= kMaxChunks) return walk;
    if (!reader.Has(at, kChunkHeader)) {
      // The data ends before a "data" chunk: a wave cut short, once its format is known.
      if (!walk.hasFormat) return walk;
      walk.wave = true;
      walk.cutShort = true;
      break;
    }
    auto header = reader.At(at, kChunkHeader);
    if (!CanBeChunkId(header.first(4))) return walk;
    const std::uint32_t size = reader.U32(header.data() + 4);
    const std::int64_t body = at + kChunkHeader;
    ++walk.chunks;
    if (IsId(header, "ds64") && sixtyFour && at == offset + kHeaderBytes && size >= kDs64Fields &&
        reader.Has(body, kDs64Fields)) {
      auto fields = reader.At(body, static_cast<std::size_t>(kDs64Fields));
      ds64 = true;
      ds64Riff = reader.U64(fields.data());
      ds64Data = reader.U64(fields.data() + 8);
    } else if (IsId(header, "fmt ") && !walk.hasFormat) {
      if (ReadFormat(reader, body, size, walk.format)) {
        walk.hasFormat = true;
        walk.chunksBeforeFmt = at != offset + kHeaderBytes;
      }
    } else if (IsId(header, "data")) {
      if (!walk.hasFormat) return walk;
      walk.wave = true;
      walk.dataOffset = at;
      dataField = size;
      break;
    }
    if (!reader.Has(body, static_cast<std::int64_t>(size))) {
      if (!walk.hasFormat) return walk;
      walk.wave = true;
      walk.cutShort = true;
      break;
    }
    at = NextChunk(reader, body, size);
  }

  const std::int64_t length = reader.Length();
  // The header's extent, unless its size is a placeholder.
  bool declaredIsPlaceholder = IsPlaceholder(walk.declaredSize);
  std::int64_t declaredEnd = offset + kChunkHeader + std::int64_t{walk.declaredSize};
  ExtentRule declaredRule = ExtentRule::Declared;
  if (sixtyFour && walk.declaredSize == kPlaceholderMax && ds64 && !IsDs64Placeholder(ds64Riff) &&
      EndOf(offset + kChunkHeader, ds64Riff, declaredEnd)) {
    declaredIsPlaceholder = false;
    declaredRule = ExtentRule::Ds64;
  }

  if (walk.dataOffset < 0) {
    // Cut short before the "data" chunk, if the header agrees that the wave
    // runs on past the end of the data; otherwise its chunks make no sense.
    if (!declaredIsPlaceholder && declaredEnd <= length) {
      walk.wave = false;
      walk.cutShort = false;
      return walk;
    }
    if (declaredIsPlaceholder) {
      // Nothing tells how long it was: the bytes there are, and no count.
      walk.extent = ExtentRule::Inferred;
      walk.extentEnd = length;
      return walk;
    }
    walk.extent = declaredRule;
    walk.extentEnd = declaredEnd;
    walk.missingBytes = declaredEnd - length;
    return walk;
  }

  const std::int64_t dataBody = walk.dataOffset + kChunkHeader;
  bool dataPlaceholder = IsPlaceholder(dataField);
  walk.dataSize = dataField;
  if (sixtyFour && dataField == kPlaceholderMax && ds64) {
    std::int64_t end = 0;
    dataPlaceholder = IsDs64Placeholder(ds64Data) || !EndOf(dataBody, ds64Data, end);
    if (!dataPlaceholder) walk.dataSize = ds64Data;
  }
  const bool declaredInside = !declaredIsPlaceholder && declaredEnd <= length;
  if (dataField == 0 && declaredInside && declaredEnd == dataBody) {
    // An empty wave: the header says so, and ends where the "data" chunk does.
    walk.extentEnd = declaredEnd;
    walk.extent = declaredRule;
    return walk;
  }
  if (dataPlaceholder && declaredInside && declaredEnd > dataBody) {
    // The header's size was filled in when the data's was not.
    walk.dataSize = static_cast<std::uint64_t>(declaredEnd - dataBody);
    walk.extentEnd = declaredEnd;
    walk.extent = declaredRule;
    return walk;
  }
  if (dataPlaceholder) {
    // The audio runs to the next file's tag or to the end, in whole frames.
    const std::int64_t next = std::min(bytes.NextFamilyTag(dataBody), length);
    std::int64_t audio = std::max<std::int64_t>(next - dataBody, 0);
    audio -= audio % walk.format.blockAlign;
    walk.dataSize = static_cast<std::uint64_t>(audio);
    walk.extentEnd = dataBody + audio;
    walk.extent = ExtentRule::Inferred;
    walk.guessed = true;
    return walk;
  }

  // dataSize is 32 bits wide here, or its end fits.
  const std::int64_t dataEnd = dataBody + static_cast<std::int64_t>(walk.dataSize);
  const bool dataInside = dataEnd <= length;
  if (!declaredIsPlaceholder && declaredEnd >= dataEnd && declaredEnd <= length) {
    walk.extentEnd = declaredEnd;
    walk.extent = declaredRule;
    return walk;
  }
  if (!declaredIsPlaceholder && declaredEnd >= dataEnd && !dataInside) {
    // Cut short by the end of the data; the header still tells how long it was.
    walk.extentEnd = declaredEnd;
    walk.extent = declaredRule;
    walk.cutShort = true;
    walk.missingBytes = declaredEnd - length;
    return walk;
  }
  walk.extent = ExtentRule::Inferred;
  if (!dataInside) {
    walk.extentEnd = dataEnd;
    walk.cutShort = true;
    walk.missingBytes = dataEnd - length;
    return walk;
  }
  walk.extentEnd = WalkTrailing(reader, dataBody, walk.dataSize, walk.chunks);
  return walk;
}

}  // namespace tavrolin::engine

#include "engine/wave_walk.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrolin::engine {
namespace {

constexpr std::int64_t kHeaderBytes = 12;  // tag, size, form type
constexpr std::int64_t kChunkHeader = 8;
constexpr std::uint32_t kPlaceholderMax = 0xFFFFFFFF;
constexpr std::int64_t kFmtMinimum = 14;  // up to the block align
constexpr std::int64_t kFmtWithBits = 16;
constexpr std::int64_t kFmtSubFormatAt = 24;
constexpr std::int64_t kDs64Fields = 16;  // RIFF size and data size, 64 bits each
constexpr std::uint16_t kExtensible = 0xFFFE;

bool IsPlaceholder(std::uint64_t size) { return size == 0 || size == kPlaceholderMax; }

// a + b, held at the largest position rather than overflowing.
std::int64_t AddClamped(std::int64_t a, std::uint64_t b) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (b > static_cast<std::uint64_t>(kMax - a)) return kMax;
  return a + static_cast<std::int64_t>(b);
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

// A chunk header that can start a chunk: inside the data, a printable id and
// not the start of another RIFF-family file.
bool ChunkAt(Reader& reader, std::int64_t at) {
  if (!reader.Has(at, kChunkHeader)) return false;
  return CanBeChunkId(reader.At(at, kChunkHeader).first(4));
}

// Where the chunk after one of the given size starts: after its pad byte, or
// one byte earlier when an odd chunk was written without it (the byte where
// the pad should be is not 0, or nothing valid follows it).
std::int64_t NextChunk(Reader& reader, std::int64_t body, std::uint64_t size) {
  const std::int64_t padded = AddClamped(body, size + (size & 1));
  if ((size & 1) == 0 || !ChunkAt(reader, padded - 1)) return padded;
  const bool padIsZero = reader.At(padded - 1, 1)[0] == 0;
  return padIsZero && ChunkAt(reader, padded) ? padded : padded - 1;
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

// Goes on past the "data" chunk over whole chunks; returns where the last one ends.
std::int64_t WalkTrailing(Reader& reader, std::int64_t from, int& chunks) {
  std::int64_t end = std::min(from, reader.Length());
  std::int64_t at = from;
  while (chunks < kMaxChunks && ChunkAt(reader, at)) {
    auto header = reader.At(at, kChunkHeader);
    const std::uint32_t size = reader.U32(header.data() + 4);
    ++chunks;
    const std::int64_t body = at + kChunkHeader;
    if (!reader.Has(body, static_cast<std::int64_t>(size))) break;  // runs past the data
    const std::int64_t next = NextChunk(reader, body, size);
    end = std::min(next, reader.Length());
    at = next;
  }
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
  std::uint64_t ds64Riff = 0;
  std::uint64_t ds64Data = 0;

  std::int64_t at = offset + kHeaderBytes;
  bool dataPlaceholder = false;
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
    if (!ChunkAt(reader, at)) return walk;
    const std::uint32_t size = reader.U32(header.data() + 4);
    const std::int64_t body = at + kChunkHeader;
    ++walk.chunks;
    if (IsId(header, "ds64") && sixtyFour && at == offset + kHeaderBytes && size >= kDs64Fields &&
        reader.Has(body, kDs64Fields)) {
      auto fields = reader.At(body, static_cast<std::size_t>(kDs64Fields));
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
      walk.dataSize = size;
      if (sixtyFour && size == kPlaceholderMax && ds64Data != 0) {
        walk.dataSize = ds64Data;
      } else {
        dataPlaceholder = IsPlaceholder(size);
      }
      break;
    }
    if (!reader.Has(body, static_cast<std::int64_t>(size))) {
      if (!walk.hasFormat) return walk;
      walk.wave = true;
      walk.cutShort = true;
      at = AddClamped(body, size);
      break;
    }
    at = NextChunk(reader, body, size);
  }

  const std::int64_t length = reader.Length();
  bool declaredIsPlaceholder = IsPlaceholder(walk.declaredSize);
  std::int64_t declaredEnd = AddClamped(offset + kChunkHeader, walk.declaredSize);
  ExtentRule declaredRule = ExtentRule::Declared;
  if (sixtyFour && walk.declaredSize == kPlaceholderMax && ds64Riff != 0) {
    declaredIsPlaceholder = false;
    declaredEnd = AddClamped(offset + kChunkHeader, ds64Riff);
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
    // The declared extent, if it says more.
    // at is where the chunk that ran past the end would have ended.
    walk.extent = declaredRule;
    walk.extentEnd = std::max({declaredIsPlaceholder ? length : declaredEnd, at, length});
    walk.missingBytes = walk.extentEnd - length;
    return walk;
  }

  const std::int64_t dataBody = walk.dataOffset + kChunkHeader;
  if (dataPlaceholder) {
    // The audio runs to the next file's tag or to the end, in whole frames.
    const std::int64_t next = std::min(bytes.NextFamilyTag(dataBody), length);
    std::int64_t audio = std::max<std::int64_t>(next - dataBody, 0);
    audio -= audio % walk.format.blockAlign;
    walk.extentEnd = dataBody + audio;
    walk.extent = ExtentRule::Inferred;
    walk.guessed = true;
    return walk;
  }

  // The pad byte of an odd "data" chunk may be missing.
  const std::int64_t dataEnd = AddClamped(dataBody, walk.dataSize);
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
  walk.extentEnd = WalkTrailing(reader, NextChunk(reader, dataBody, walk.dataSize), walk.chunks);
  walk.extentEnd = std::max(walk.extentEnd, dataEnd);
  return walk;
}

}  // namespace tavrolin::engine

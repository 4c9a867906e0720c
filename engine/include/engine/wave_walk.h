// Judging one candidate start on its own bytes: the chunk walk of a RIFF-family
// file and the extent it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tavrolin::engine {

// The four tags a wave can start with.
enum class WaveFamily : std::uint8_t {
  Riff,  // little-endian sizes
  Rifx,  // big-endian sizes
  Rf64,  // sizes over 4 GiB in a "ds64" chunk
  Bw64,  // the same layout as RF64
};

// The form type after the first size.
enum class FormType : std::uint8_t {
  Wave,  // "WAVE": output files end in ".WAV"
  Xwma,  // "XWMA": output files end in ".XWM"
};

// How the wave's extent was decided.
enum class ExtentRule : std::uint8_t {
  Declared,  // the header's size + 8
  Inferred,  // the size is a placeholder or wrong; the chunks tell
  Ds64,      // the size in the "ds64" chunk + 8
};

// The fields of a "fmt " chunk that tell what the audio is.
struct FormatChunk {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;  // 0 when the chunk is too short to hold it
  // The extensible format's sub-format (the first two bytes of its GUID);
  // 0 when the chunk has none.
  std::uint16_t subFormat = 0;
};

// The bytes a walk may look at. Every request lies inside [0, Length()).
class ByteSource {
 public:
  virtual std::int64_t Length() const = 0;
  // The bytes [offset, offset + count); count is at most kMaxRequest.
  virtual std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) = 0;
  // The first offset at or after from where a RIFF-family tag starts, or
  // Length() when there is none.
  virtual std::int64_t NextFamilyTag(std::int64_t from) = 0;

  static constexpr std::size_t kMaxRequest = 40;

 protected:
  ~ByteSource() = default;
};

struct WaveWalk {
  bool wave = false;  // a plausible "fmt " before a "data" chunk
  WaveFamily family = WaveFamily::Riff;
  FormType form = FormType::Wave;
  std::uint32_t declaredSize = 0;  // the header's size field, in its byte order

  bool hasFormat = false;  // a plausible "fmt " chunk was met
  FormatChunk format;
  bool chunksBeforeFmt = false;  // the "fmt " chunk is not the first chunk

  std::int64_t dataOffset = -1;  // the "data" chunk's header; -1 when none was met
  // Its size as used: from "ds64" where it stands there; where the size is a
  // placeholder, the audio bytes the extent holds.
  std::uint64_t dataSize = 0;

  // One past the wave's last byte; may lie past the end of the data.
  std::int64_t extentEnd = 0;
  ExtentRule extent = ExtentRule::Declared;
  bool guessed = false;   // the data ran to the next tag or the end, cut to whole frames
  bool cutShort = false;  // the data ends inside the wave
  // Bytes of the extent past the end of the data; none when the wave is cut
  // short and nothing tells how long it was.
  std::optional<std::int64_t> missingBytes;
  int chunks = 0;  // chunk headers read
};

// At most this many chunks are walked for one candidate.
inline constexpr int kMaxChunks = 64;

// Walks the candidate whose tag starts at offset. Reads only inside the data,
// a bounded number of times, and allocates nothing.
WaveWalk WalkWave(ByteSource& bytes, std::int64_t offset);

// The family whose tag the four bytes are, if any.
bool FamilyOfTag(std::span<const std::uint8_t> tag, WaveFamily& family);
// Whether 4 bytes can be the id of a chunk inside a wave: printable, and no
// RIFF-family tag. A start whose first chunk id cannot is no wave, if the
// data holds that chunk's header.
bool CanBeChunkId(std::span<const std::uint8_t> id);

}  // namespace tavrolin::engine

/*
 * Builds reproducible byte streams that hold PCM waves among junk, with a manifest of where waves
 * and traps were put and whether a scan in 8-byte blocks should find them. WriteSample fills in
 * default sizes, then calls WriteDemo, a fixed sequence of hand-picked cases, or WriteBench, which
 * spreads random waves over a file of exact size. Both draw from one seeded Random and write
 * through a Layout, which tracks the scan's block grid. The order of the random draws therefore
 * decides the bytes, and Layout::Finish must run last to pass the buffered rest to the sink.
 */
#include "samples/sample_files.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "pcm.h"

namespace tavrolin::samples {
namespace {

constexpr std::uint8_t kStartByte = 0x52;  // 'R'
constexpr std::uint64_t kBlock = 8;
// Counts from the block's start, not from the header: a near miss examined in the block at 1000
// makes the next block start at 1011, wherever in 1000 to 1007 its 'R' stood.
constexpr std::uint64_t kResumeAfterNearMiss = kBlock + 3;
constexpr std::uint64_t kMinGap = 32;   // junk between two placed items, at least
constexpr std::uint64_t kMinTail = 64;  // junk after the last wave, so its block is examined
constexpr std::size_t kFlushBytes = 1 << 20;
// At most 7 bytes of the current block can stand before the next item, so 16 kept bytes cover what
// StartByteBeforeInBlock and ClearBlockStart reach back over.
constexpr std::size_t kKeptBytes = 16;  // stay in the buffer so a block's start can be mended
constexpr std::uint32_t kRiffWindow = 0x52494646;  // "RIFF" as the last four bytes

enum class JunkStyle { Random, Zeros, Dense };

enum class Shadow {
  Forced,   // clear any 0x52 before it in its block, so the scan examines it
  Natural,  // leave the junk as it is; an earlier 0x52 may hide it
};

// Streams the sample and follows where the scan's 8-byte blocks fall. Junk
// never holds "RIFF", so only the headers placed here can move the blocks: a
// "RIFF" that is the first 0x52 of its block moves them to 3 bytes past that
// block when its tag is not "WAVEfmt", and to the wave's end when it is.
class Layout {
 public:
  explicit Layout(ByteSink& sink) : sink_(sink) { buffer_.reserve(kFlushBytes + kBlock); }

  std::uint64_t Offset() const { return written_ + buffer_.size(); }

  // Rounds down on a grid that starts at nextBlock_, not at 0: with nextBlock_ 1011 and offset
  // 1030, 19 bytes have passed, so the block starts at 1011 + 16 = 1027. The throw also keeps the
  // unsigned subtraction from wrapping, for instance after a wave that was cut short.
  std::uint64_t BlockStart() const {
    if (Offset() < nextBlock_) {
      throw std::logic_error("sample layout: an item inside bytes the scan skips");
    }
    return nextBlock_ + (Offset() - nextBlock_) / kBlock * kBlock;
  }

  void Junk(std::uint64_t count, JunkStyle style, Random& random) {
    while (count > 0) {
      // Steps of 64 KiB keep the buffer near kFlushBytes however long the junk is. 65536 is a
      // multiple of 8, so in the Random style no part of a draw is lost between two steps.
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 16));
      const std::size_t begin = buffer_.size();
      buffer_.resize(begin + step);
      std::uint8_t* out = buffer_.data() + begin;
      switch (style) {
        case JunkStyle::Zeros:
          std::fill(out, out + step, std::uint8_t{0});
          break;
        case JunkStyle::Random:
          for (std::size_t i = 0; i < step; i += 8) {
            std::uint64_t bits = random.Next();
            for (std::size_t j = i; j < std::min(step, i + 8); ++j, bits >>= 8) {
              out[j] = static_cast<std::uint8_t>(bits);
            }
          }
          break;
        // Spends 10 bits on a byte: two choose the start byte one time in four, otherwise the next
        // eight give the value. A 64-bit draw serves six bytes and its last 4 bits are dropped.
        // The eight bits can also come out as 0x52, so its share is 1/4 + 3/4 / 256, about 25.3%.
        case JunkStyle::Dense: {
          std::uint64_t bits = 0;
          int left = 0;
          for (std::size_t i = 0; i < step; ++i) {
            if (left < 10) {
              bits = random.Next();
              left = 64;
            }
            out[i] = (bits & 3) == 0 ? kStartByte : static_cast<std::uint8_t>(bits >> 2);
            bits >>= 10;
            left -= 10;
          }
          break;
        }
      }
      // Must run before FlushIfFull, which may hand these bytes to the sink. It also brings
      // window_ up to date for the new junk.
      BreakRiffTags(out, step);
      count -= step;
      FlushIfFull();
    }
  }

  // Junk until the next byte sits at index (0 to 7) of its block.
  void JunkToBlockIndex(std::uint64_t index, JunkStyle style, Random& random) {
    // Adding kBlock keeps the difference from going below zero: from index 5 to index 3 it is (3 +
    // 8 - 5) % 8 = 6 bytes, into the next block. When the index is already right, nothing is
    // written.
    const std::uint64_t now = (Offset() - BlockStart()) % kBlock;
    Junk((index + kBlock - now) % kBlock, style, random);
  }

  void Put(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // The window must follow placed bytes too, or junk after a trailing "RIF" could complete the
    // tag unnoticed.
    for (const std::uint8_t byte : bytes) {
      window_ = window_ << 8 | byte;
    }
    FlushIfFull();
  }

  // A wave the scan will find: its 'R' the first 0x52 of its block.
  void FoundWave(std::span<const std::uint8_t> wave, std::uint64_t fullSize) {
    // Done before the wave is put, while the earlier bytes of its block are still the last ones in
    // the buffer.
    ClearBlockStart();
    const std::uint64_t at = Offset();
    Put(wave);
    // The scan jumps by the size in the header, so fullSize counts here and not wave.size(). For a
    // wave cut short this lies beyond Offset().
    nextBlock_ = at + fullSize;
  }

  // A "RIFF" with another tag. Returns true when the scan examines it, and so
  // resumes 3 bytes past its block.
  bool NearMiss(std::span<const std::uint8_t> header, Shadow shadow) {
    // Searching from index 1 passes over the header's own "RIFF". A second one inside might be
    // examined as well, and this method records just one move of the blocks.
    if (HasRiffTag(header, 1)) {
      throw std::logic_error("sample layout: a near-miss header that moves the blocks twice");
    }
    if (shadow == Shadow::Forced) {
      ClearBlockStart();
    }
    // Both values are taken before Put, which moves Offset() on and so changes the block they
    // would refer to. After Shadow::Forced the block has just been cleared, so examined is true.
    const bool examined = !StartByteBeforeInBlock();
    const std::uint64_t block = BlockStart();
    Put(header);
    // A hidden header leaves nextBlock_ alone, and the grid runs on through it in steps of 8.
    if (examined) {
      nextBlock_ = block + kResumeAfterNearMiss;
    }
    return examined;
  }

  // A wave whose block holds an earlier 0x52, so the scan never examines it.
  void ShadowedWave(std::span<const std::uint8_t> wave) {
    // Without a 0x52 before it the wave would be examined, and a second "RIFF" among its bytes
    // could shift the grid; either would make the manifest wrong.
    if (!StartByteBeforeInBlock() || HasRiffTag(wave, 1)) {
      throw std::logic_error("sample layout: a hidden wave the scan would examine");
    }
    Put(wave);
  }

  // Bytes the scan reads through without any effect on its blocks.
  void Inert(std::span<const std::uint8_t> bytes) {
    if (RiffTagWith(bytes)) {
      throw std::logic_error("sample layout: inert bytes holding a RIFF tag");
    }
    Put(bytes);
  }

  // Hands over the bytes FlushIfFull kept back. Offset() keeps its value, because written_ grows
  // by what the buffer loses.
  void Finish() {
    sink_.Write(buffer_);
    written_ += buffer_.size();
    buffer_.clear();
  }

 private:
  // Mends the last byte of any "RIFF" in the junk, so that junk never moves
  // the blocks, however it meets the bytes around it.
  void BreakRiffTags(std::uint8_t* bytes, std::size_t count) {
    // Shifting the 32-bit window drops its oldest byte, so each test covers the three bytes before
    // this one, even if an earlier call wrote them. The window then takes in the mended byte, not
    // the original.
    for (std::size_t i = 0; i < count; ++i) {
      if ((window_ << 8 | bytes[i]) == kRiffWindow) {
        bytes[i] = 'f';
      }
      window_ = window_ << 8 | bytes[i];
    }
  }

  // True when "RIFF" stands in bytes, or across the bytes before them and these.
  bool RiffTagWith(std::span<const std::uint8_t> bytes) const {
    // A tag that crosses the border has at most three bytes before it, so the last three are
    // enough.
    std::vector<std::uint8_t> joined = {static_cast<std::uint8_t>(window_ >> 16),
                                        static_cast<std::uint8_t>(window_ >> 8),
                                        static_cast<std::uint8_t>(window_)};
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    return HasRiffTag(joined, 0);
  }

  // Looks at the 0 to 7 bytes between the block's start and Offset(). At a block start the range
  // is empty and the answer is false.
  bool StartByteBeforeInBlock() const {
    const std::uint64_t count = Offset() - BlockStart();
    return std::find(buffer_.end() - static_cast<std::ptrdiff_t>(count), buffer_.end(),
                     kStartByte) != buffer_.end();
  }

  // Changes bytes already written to the buffer, so whatever stands in this block before the next
  // item must bear it. At a block start nothing is touched, which lets one wave follow another
  // directly.
  void ClearBlockStart() {
    const std::uint64_t count = Offset() - BlockStart();
    std::replace(buffer_.end() - static_cast<std::ptrdiff_t>(count), buffer_.end(), kStartByte,
                 std::uint8_t{0x53});
  }

  void FlushIfFull() {
    if (buffer_.size() < kFlushBytes) {
      return;
    }
    const std::size_t out = buffer_.size() - kKeptBytes;
    sink_.Write(std::span(buffer_.data(), out));
    written_ += out;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(out));
  }

  ByteSink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  std::uint64_t nextBlock_ = 0;  // a block of the scan starts here
  std::uint32_t window_ = 0;     // the last four bytes, the latest lowest
};

std::vector<std::uint8_t> Text(const char* text) {
  std::vector<std::uint8_t> out;
  PutText(out, text);
  return out;
}

// A four-byte tag, a little-endian size, then the rest: how RIFF-like headers begin.
std::vector<std::uint8_t> Header(const char* tag, std::uint32_t size, const char* rest) {
  std::vector<std::uint8_t> out = Text(tag);
  PutLittleEndian32(out, size);
  PutText(out, rest);
  return out;
}

// The size is what the wave's header claims, and stored is how many of its bytes the sample holds;
// they differ for a wave cut off by the end. Traps get size 0.
ManifestEntry Entry(EntryRole role, std::uint64_t offset, std::uint64_t size, std::uint64_t stored,
                    std::string description) {
  return ManifestEntry{role, offset, size, stored, std::move(description)};
}

constexpr PcmFormat kMono16At44{1, 44100, 16};
constexpr PcmFormat kStereo16At22{2, 22050, 16};
constexpr PcmFormat kMono8At22{1, 22050, 8};
constexpr PcmFormat kStereo8At44{2, 44100, 8};
constexpr PcmFormat kMono16At22{1, 22050, 16};
constexpr PcmFormat kStereo16At44{2, 44100, 16};

// The result is a number of sample bytes, for a length in hundredths of a second. Dividing last
// keeps the precision: 22050 * 1 * 5 / 100 gives 1102, with the half byte dropped.
std::uint64_t Seconds(const PcmFormat& format, std::uint64_t centiseconds) {
  return std::uint64_t{format.sampleRate} * format.BlockAlign() * centiseconds / 100;
}

// A few waves of each kind, and the traps of the scan's rules between them.
Manifest WriteDemo(const SampleOptions& options, ByteSink& sink) {
  Manifest manifest;
  // The seed shapes the junk and the gaps. The waves carry fixed seeds of their own, 11 to 20, so
  // their samples do not depend on the options.
  Random random(options.seed);
  Layout layout(sink);
  constexpr JunkStyle kJunk = JunkStyle::Random;
  auto junk = [&](std::uint64_t low, std::uint64_t high) {
    layout.Junk(random.Between(low, high), kJunk, random);
  };
  auto found = [&](const WaveRecipe& recipe, std::uint64_t data, const std::string& note) {
    const std::vector<std::uint8_t> wave = MakeWave(recipe, data);
    const std::uint64_t at = layout.Offset();
    layout.FoundWave(wave, wave.size());
    std::string text = Describe(recipe, data);
    manifest.entries.push_back(Entry(EntryRole::Found, at, wave.size(), wave.size(),
                                     note.empty() ? text : text + "; " + note));
  };

  layout.Inert(Text("PACK\x01"));
  junk(900, 1100);
  found({kMono16At44, Signal::Tone, 440, 440, 11}, Seconds(kMono16At44, 50), "");

  junk(600, 900);
  layout.JunkToBlockIndex(0, kJunk, random);
  {
    std::vector<std::uint8_t> avi = Header("RIFF", 4096, "AVI LISThdrlavih");
    const std::uint64_t at = layout.Offset();
    layout.NearMiss(avi, Shadow::Forced);
    manifest.entries.push_back(Entry(EntryRole::Trap, at, 0, avi.size(),
                                     "RIFF AVI header: not WAVEfmt, the scan resumes 3 bytes "
                                     "past its block"));
  }

  junk(500, 800);
  layout.JunkToBlockIndex(7, kJunk, random);
  found({kStereo16At22, Signal::Chirp, 200, 3000, 12}, Seconds(kStereo16At22, 100),
        "its 'R' at block index 7, the header across the block border");

  junk(500, 800);
  layout.JunkToBlockIndex(0, kJunk, random);
  {
    const WaveRecipe recipe{kMono8At22, Signal::Noise, 0, 0, 13};
    const std::vector<std::uint8_t> wave = MakeWave(recipe, Seconds(kMono8At22, 20));
    // This byte at index 0 pushes the wave's own 'R' to index 1, where it is no longer the first
    // 0x52 of the block, as ShadowedWave demands.
    const std::uint8_t lead = 'R';
    layout.Inert(std::span(&lead, 1));
    const std::uint64_t at = layout.Offset();
    layout.ShadowedWave(wave);
    manifest.entries.push_back(Entry(EntryRole::Missed, at, wave.size(), wave.size(),
                                     Describe(recipe, Seconds(kMono8At22, 20)) +
                                         "; after an 'R' at a block start, never examined"));
  }

  junk(500, 800);
  layout.JunkToBlockIndex(0, kJunk, random);
  {
    const std::vector<std::uint8_t> rifx = Header("RIFX", 0x100, "WAVEfmt ");
    const std::uint64_t at = layout.Offset();
    layout.Inert(rifx);
    manifest.entries.push_back(
        Entry(EntryRole::Trap, at, 0, rifx.size(), "RIFX header at a block start: not RIFF"));
  }

  junk(500, 800);
  layout.JunkToBlockIndex(3, kJunk, random);
  {
    const WaveRecipe recipe{kMono16At22, Signal::Tone, 330, 330, 14};
    const std::vector<std::uint8_t> wave =
        MakeWave(recipe, Seconds(kMono16At22, 30), FirstChunk::List);
    const std::uint64_t at = layout.Offset();
    // A whole, valid wave goes through NearMiss here: the scan resumes 11 bytes after the start of
    // the block and reads on through the rest of the wave, so its bytes must not hold another
    // "RIFF".
    layout.NearMiss(wave, Shadow::Forced);
    manifest.entries.push_back(Entry(
        EntryRole::Missed, at, wave.size(), wave.size(),
        Describe(recipe, Seconds(kMono16At22, 30)) + "; a LIST chunk before fmt, so not WAVEfmt"));
  }

  junk(500, 800);
  layout.JunkToBlockIndex(0, kJunk, random);
  {
    // The tag's last four bytes are the next wave's "RIFF": found only because
    // the scan resumes 3 bytes past the block, where that 'R' stands first.
    const std::vector<std::uint8_t> header = Header("RIFF", 0x2000, "RAV");
    // "RIFF", four size bytes and "RAV" make 11 bytes. Starting at index 0, they end exactly where
    // the scan resumes.
    const std::uint64_t at = layout.Offset();
    layout.NearMiss(header, Shadow::Forced);
    manifest.entries.push_back(Entry(EntryRole::Trap, at, 0, header.size(),
                                     "RIFF with the tag RAVRIFF: the wave inside its tag is found "
                                     "where the scan resumes"));
    // No junk may come between. Offset() equals nextBlock_ here, so ClearBlockStart has an empty
    // range and leaves the header above intact.
    found({kStereo8At44, Signal::Tone, 523, 659, 15}, Seconds(kStereo8At44, 40),
          "starts 3 bytes past the block of a near-miss header");
  }

  junk(500, 800);
  {
    const WaveRecipe outerRecipe{kStereo16At44, Signal::Noise, 0, 0, 16};
    const WaveRecipe innerRecipe{kMono8At22, Signal::Tone, 1000, 1000, 17};
    std::vector<std::uint8_t> outer = MakeWave(outerRecipe, Seconds(kStereo16At44, 25));
    const std::vector<std::uint8_t> inner = MakeWave(innerRecipe, Seconds(kMono8At22, 5));
    // That is 10000 bytes into the samples, after 44 header bytes. The outer wave has 44100 data
    // bytes and the inner one at most 1102, so it fits.
    const std::size_t innerAt = 44 + 10000;
    std::copy(inner.begin(), inner.end(), outer.begin() + static_cast<std::ptrdiff_t>(innerAt));
    const std::uint64_t at = layout.Offset();
    // FoundWave does not search for inner tags: the scan jumps over the whole outer wave, so the
    // inner one cannot move the blocks.
    layout.FoundWave(outer, outer.size());
    manifest.entries.push_back(Entry(EntryRole::Found, at, outer.size(), outer.size(),
                                     Describe(outerRecipe, Seconds(kStereo16At44, 25)) +
                                         "; holds another wave among its samples"));
    manifest.entries.push_back(
        Entry(EntryRole::Missed, at + innerAt, inner.size(), inner.size(),
              Describe(innerRecipe, Seconds(kMono8At22, 5)) + "; inside a wave already copied"));
  }

  junk(500, 800);
  found({kMono8At22, Signal::Tone, 880, 880, 18}, Seconds(kMono8At22, 30), "");
  found({kMono16At44, Signal::Chirp, 3000, 300, 19}, Seconds(kMono16At44, 30),
        "straight after the one before");

  junk(2000, 3000);
  layout.JunkToBlockIndex(5, kJunk, random);
  {
    const WaveRecipe recipe{kMono16At22, Signal::Tone, 220, 220, 20};
    std::vector<std::uint8_t> wave = MakeWave(recipe, Seconds(kMono16At22, 100));
    // Taken before the cut, because the header goes on stating the full size while 400 bytes are
    // stored. This must stay the last item: BlockStart would throw for another wave placed right
    // after it.
    const std::uint64_t fullSize = wave.size();
    wave.resize(400);
    const std::uint64_t at = layout.Offset();
    layout.FoundWave(wave, fullSize);
    manifest.entries.push_back(Entry(
        EntryRole::Found, at, fullSize, wave.size(),
        Describe(recipe, Seconds(kMono16At22, 100)) + "; its size runs past the end of the data"));
  }
  layout.Finish();
  manifest.size = layout.Offset();
  std::sort(manifest.entries.begin(), manifest.entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.offset < b.offset; });
  return manifest;
}

// Each has seven characters, like "WAVEfmt", and none contains 'R'. A near-miss header is
// therefore 15 bytes long, a length WriteBench counts on.
constexpr std::array<const char*, 9> kNearMissTags = {"WAVEfmT",  "WAVEFmt", "wAVEfmt",
                                                      "WAVEfm\t", "WAVEdat", "AVI LIS",
                                                      "WAVEfnt",  "WAVEgmt", "WAVE  f"};

// A false header for the dense file: "RIF" and something else, or "RIFF",
// a size and a tag that is nearly "WAVEfmt".
struct FalseHeader {
  std::vector<std::uint8_t> bytes;
  bool nearMiss = false;  // "RIFF" with another tag, rather than "RIF" alone
};

FalseHeader MakeFalseHeader(Random& random) {
  FalseHeader header;
  std::vector<std::uint8_t>& out = header.bytes;
  header.nearMiss = random.Next() % 3 != 0;
  if (!header.nearMiss) {
    PutText(out, "RIF");
    // 'G' to 'Q' leaves out 'F', which would complete the tag, and 'R', which would add another
    // start byte.
    out.push_back(static_cast<std::uint8_t>(random.Between('G', 'Q')));
    return header;
  }
  PutText(out, "RIFF");
  std::uint32_t size = static_cast<std::uint32_t>(random.Next());
  // Turns a size byte of 0x52 into 0x53, for example 0x00521234 into 0x00531234. The random size
  // can then never spell "RIFF", which NearMiss would refuse with an exception.
  for (int shift = 0; shift < 32; shift += 8) {
    if (((size >> shift) & 0xFF) == 0x52) {
      size ^= 1u << shift;
    }
  }
  PutLittleEndian32(out, size);
  PutText(out, kNearMissTags[random.Next() % kNearMissTags.size()]);
  return header;
}

constexpr std::array<PcmFormat, 4> kBenchFormats = {kMono16At44, kStereo16At22, kMono8At22,
                                                    kStereo8At44};

Manifest WriteBench(const SampleOptions& options, ByteSink& sink) {
  Manifest manifest;
  const std::uint64_t size = options.size;
  const auto count = static_cast<std::uint64_t>(options.waveCount);
  // A minimum of 64 keeps wanted - 44 from wrapping below zero, since 44 bytes go to the header.
  // The second test keeps the range given to Between in order.
  if (options.minWave < 64 || options.maxWave < options.minWave) {
    throw std::invalid_argument("wave sizes: need 64 <= min <= max");
  }
  Random random(options.seed);

  // Sizes first, so the junk between them can be spread over the file.
  std::vector<std::uint64_t> waveSizes;
  std::uint64_t waveTotal = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const PcmFormat& format = kBenchFormats[i % kBenchFormats.size()];
    const std::uint64_t wanted = random.Between(options.minWave, options.maxWave);
    // WaveBytes gives the size after rounding to whole frames, which may be a little under wanted.
    // The totals need this real size for the file to come out exact.
    waveSizes.push_back(WaveBytes(format, wanted - 44));
    waveTotal += waveSizes.back();
  }
  const std::uint64_t fixed = waveTotal + kMinGap * count + kMinTail;
  // The first test also keeps size - fixed from wrapping further down.
  if (fixed > size || waveTotal > size / 2) {
    throw std::invalid_argument(
        "the waves take more than half the size; give fewer or smaller waves");
  }
  std::vector<std::uint64_t> weights;
  std::uint64_t weightTotal = 0;
  // Makes one weight more than there are waves; the last stands for the tail. With no waves at
  // all, it still keeps weightTotal above 0 for the divisions.
  for (std::uint64_t i = 0; i <= count; ++i) {
    weights.push_back(random.Between(1, 1000));
    weightTotal += weights.back();
  }
  const std::uint64_t spare = size - fixed;

  const JunkStyle style = options.kind == SampleKind::Zeros   ? JunkStyle::Zeros
                          : options.kind == SampleKind::Dense ? JunkStyle::Dense
                                                              : JunkStyle::Random;
  Layout layout(sink);
  auto fillGap = [&](std::uint64_t gap) {
    if (style != JunkStyle::Dense) {
      layout.Junk(gap, style, random);
      return;
    }
    while (gap > 0) {
      const std::uint64_t run = std::min(gap, random.Between(16, 2048));
      layout.Junk(run, style, random);
      gap -= run;
      // The longest false header has 15 bytes, so one is placed only if 32 bytes can still follow:
      // a gap of 47 takes one, a gap of 46 is finished with junk alone. The next wave thus stays
      // clear of the bytes skipped after a near miss.
      if (gap < 15 + kMinGap) {
        continue;
      }
      const FalseHeader header = MakeFalseHeader(random);
      const Shadow shadow = random.Next() % 2 == 0 ? Shadow::Forced : Shadow::Natural;
      if (header.nearMiss) {
        layout.NearMiss(header.bytes, shadow);
        // Hidden near misses are counted as well as examined ones, as the result of NearMiss is
        // not used.
        ++manifest.nearMisses;
      } else {
        layout.Inert(header.bytes);
        ++manifest.falseHeaders;
      }
      gap -= header.bytes.size();
    }
  };

  std::uint64_t spareLeft = spare;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Equals spare * weight / weightTotal, rounded down, without the large product that could
    // overflow. With spare 1000, total 300 and weight 100: 3 * 100 + 100 * 100 / 300 = 333.
    const std::uint64_t share =
        spare / weightTotal * weights[i] + spare % weightTotal * weights[i] / weightTotal;
    spareLeft -= share;
    fillGap(kMinGap + share);

    // The format must follow the same index as in the sizing loop, because the size was rounded
    // for its frames. Formats repeat after 4 waves and signals after 3, so 12 waves cover all
    // combinations.
    const PcmFormat& format = kBenchFormats[i % kBenchFormats.size()];
    const auto signal = static_cast<Signal>(i % 3);
    const auto low = static_cast<std::uint32_t>(random.Between(100, 2000));
    const WaveRecipe recipe{format, signal, low, low * 3 / 2, random.Next()};
    const std::vector<std::uint8_t> wave = MakeWave(recipe, waveSizes[i] - 44);
    const std::uint64_t at = layout.Offset();
    layout.FoundWave(wave, wave.size());
    manifest.entries.push_back(
        Entry(EntryRole::Found, at, wave.size(), wave.size(), Describe(recipe, waveSizes[i] - 44)));
  }
  // The tail takes what the shares left over, its own part and the rounding remainders, so the
  // file ends at exactly the requested size.
  fillGap(kMinTail + spareLeft);
  layout.Finish();
  manifest.size = layout.Offset();
  return manifest;
}

}  // namespace

void VectorSink::Write(std::span<const std::uint8_t> data) {
  bytes.insert(bytes.end(), data.begin(), data.end());
}

// Copies in the order of entries, which both writers leave sorted by offset.
std::vector<ManifestEntry> Manifest::Found() const {
  std::vector<ManifestEntry> found;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(found),
               [](const ManifestEntry& entry) { return entry.role == EntryRole::Found; });
  return found;
}

// Sizes in bytes: 1 GiB, or 256 MiB for Dense. The demo keeps 0, since its size follows from what
// WriteDemo puts in it.
std::uint64_t DefaultSize(SampleKind kind) {
  switch (kind) {
    case SampleKind::Demo:
      return 0;
    case SampleKind::Random:
    case SampleKind::Zeros:
      return std::uint64_t{1} << 30;
    case SampleKind::Dense:
      return std::uint64_t{256} << 20;
  }
  return 0;
}

std::uint64_t DefaultMaxWave(SampleKind kind) {
  return kind == SampleKind::Dense ? std::uint64_t{1} << 20 : std::uint64_t{4} << 20;
}

// A size or maxWave of 0 asks for the kind's default, filled in on a copy. The writers set the
// manifest's size and entries; kind and seed are added here for both.
Manifest WriteSample(const SampleOptions& options, ByteSink& sink) {
  SampleOptions resolved = options;
  if (resolved.size == 0) {
    resolved.size = DefaultSize(resolved.kind);
  }
  if (resolved.maxWave == 0) {
    resolved.maxWave = DefaultMaxWave(resolved.kind);
  }
  Manifest manifest =
      resolved.kind == SampleKind::Demo ? WriteDemo(resolved, sink) : WriteBench(resolved, sink);
  manifest.kind = resolved.kind;
  manifest.seed = resolved.seed;
  return manifest;
}

}  // namespace tavrolin::samples

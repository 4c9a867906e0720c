// The legacy pass rule worked out from the "RIFF" tags alone: a block whose
// first 0x52 is not a "RIFF" moves the scan on by one block, just as a block
// without 0x52 does, so only the tags change its course.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/wave_header.h"
#include "engine/wave_walk.h"

namespace tavrolin::engine {

// The pass rule: each pass looks at one 8-byte block, at its first 0x52 and
// the 14 bytes after it. Every part that follows the rule takes it from here.
namespace legacy {
inline constexpr std::uint8_t kStartByte = 0x52;  // 'R'
inline constexpr std::int64_t kBlockSize = 8;
inline constexpr std::int64_t kEndMargin = 20;
// A block's pass goes on only while a + 20 < L, a being the 1-based position
// after the block: the block and 22 more bytes must lie inside the data.
inline constexpr std::int64_t kBytesNeededFromBlock = kBlockSize + kEndMargin + 2;
// 1-based position after a block = its 0-based start + this.
inline constexpr std::int64_t kAfterBlock = kBlockSize + 1;
// After "IFF" without "WAVEfmt" the next block starts 3 bytes beyond this one.
inline constexpr std::int64_t kTagMissSkip = 3;
inline constexpr std::int64_t kResumeAfterTagMiss = kBlockSize + kTagMissSkip;
inline constexpr std::size_t kWaveStart = 1 + WaveHeader::kSize;  // 'R' and the header
// Passes between two refreshes of the percentage.
inline constexpr std::int32_t kRefreshInterval = 10000;
// Bytes copied per events step.
inline constexpr std::int64_t kCopyChunk = 30000;

// What a pass does with the first 0x52 of its block.
enum class Step : std::uint8_t {
  NextBlock,  // no "IFF" after it: on to the next block
  TagMiss,    // "IFF" without "WAVEfmt": on by kResumeAfterTagMiss
  Wave,       // a wave starts here
};

// For a "RIFF" already found: after, the bytes that follow the tag (11 at least).
inline Step JudgeAfterTag(const std::uint8_t* after) {
  return std::memcmp(after + 4, "WAVEfmt", 7) == 0 ? Step::Wave : Step::TagMiss;
}

// header: the WaveHeader::kSize bytes after the 0x52.
inline Step Judge(const std::uint8_t* header) {
  if (header[0] != 'I' || header[1] != 'F' || header[2] != 'F') return Step::NextBlock;
  return JudgeAfterTag(header + 3);
}
}  // namespace legacy

// Why the legacy rule passes over a start.
enum class LegacyMiss : std::uint8_t {
  None,                 // it finds the wave
  HiddenByEarlierR,     // an earlier 0x52 in its 8-byte block is looked at instead
  ChunksBeforeFmt,      // "WAVEfmt" does not follow the size
  OtherFamily,          // RIFX, RF64 or BW64: only "RIFF" is looked for
  XwmaForm,             // "XWMA" where "WAVEfmt" is looked for
  InsideEarlierExtent,  // inside the bytes of a wave the rule already copied
  AfterTagMiss,         // in the 3 bytes skipped after "RIFF" without "WAVEfmt"
  NearEnd,              // fewer than 22 bytes follow its block
};

class LegacyRule {
 public:
  explicit LegacyRule(std::int64_t length) : length_(length) {}

  // Each "RIFF" of the data, in order of offset. Returns what the rule does
  // with it; ChunksBeforeFmt stands for every "RIFF" not followed by "WAVEfmt".
  LegacyMiss Consider(ByteSource& bytes, std::int64_t offset);
  // The same from what a search saw around the tag, without the data: bit i
  // of marksBefore set when the byte i + 1 places before offset is 0x52 (i
  // from 0 to 6), and the 11 bytes that follow the tag.
  LegacyMiss Consider(std::int64_t offset, unsigned marksBefore, const std::uint8_t* after);
  // Takes up again at a block start the scan reached, as if every tag
  // before it had been considered.
  void ResumeAt(std::int64_t blockStart) {
    next_ = blockStart;
    lastSkip_ = Skip::Block;
  }

 private:
  enum class Skip { Block, Wave, TagMiss, End };

  // What the header after a "RIFF" says: the step, and its size field.
  struct Verdict {
    legacy::Step step;
    std::int32_t riffSize;
  };
  // hidden(block): whether a 0x52 stands in [block, offset); header(): the
  // Verdict of the header from offset.
  template <class Hidden, class Header>
  LegacyMiss Decide(std::int64_t offset, Hidden hidden, Header header);

  std::int64_t length_;
  std::int64_t next_ = 0;  // 0-based start of the next block the rule reads
  Skip lastSkip_ = Skip::Block;
};

}  // namespace tavrolin::engine

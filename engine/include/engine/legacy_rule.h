// The legacy pass rule worked out from the "RIFF" tags alone: a block whose
// first 0x52 is not a "RIFF" moves the scan on by one block, just as a block
// without 0x52 does, so only the tags change its course.
#pragma once

#include <cstdint>

#include "engine/wave_walk.h"

namespace tavrolin::engine {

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

 private:
  enum class Skip { Block, Wave, TagMiss, End };

  // hidden(block): whether a 0x52 stands in [block, offset); header(): the
  // 15 bytes from offset.
  template <class Hidden, class Header>
  LegacyMiss Decide(std::int64_t offset, Hidden hidden, Header header);

  std::int64_t length_;
  std::int64_t next_ = 0;  // 0-based start of the next block the rule reads
  Skip lastSkip_ = Skip::Block;
};

}  // namespace tavrolin::engine

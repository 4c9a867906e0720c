#include "engine/legacy_rule.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/wave_header.h"

namespace tavrolin::engine {
using legacy::kBlockSize;
using legacy::kBytesNeededFromBlock;
using legacy::kTagMissSkip;
using legacy::kWaveStart;

template <class Hidden, class Header>
LegacyMiss LegacyRule::Decide(std::int64_t offset, Hidden hidden, Header header) {
  if (lastSkip_ == Skip::End) return LegacyMiss::NearEnd;
  if (offset < next_) {
    if (lastSkip_ == Skip::Wave) return LegacyMiss::InsideEarlierExtent;
    if (lastSkip_ == Skip::TagMiss && offset >= next_ - kTagMissSkip) {
      return LegacyMiss::AfterTagMiss;
    }
    return LegacyMiss::HiddenByEarlierR;  // the block of an earlier tag miss
  }
  const std::int64_t block = next_ + (offset - next_) / kBlockSize * kBlockSize;
  if (block > length_ - kBytesNeededFromBlock) {
    lastSkip_ = Skip::End;
    return LegacyMiss::NearEnd;
  }
  if (offset > block && hidden(block)) {
    next_ = block + kBlockSize;
    lastSkip_ = Skip::Block;
    return LegacyMiss::HiddenByEarlierR;
  }
  const auto [step, riffSize] = header();
  // Only "RIFF" comes here, so the rule's judgement is between these two.
  if (step != legacy::Step::Wave) {
    next_ = block + legacy::kResumeAfterTagMiss;
    lastSkip_ = Skip::TagMiss;
    return LegacyMiss::ChunksBeforeFmt;
  }
  next_ = offset + static_cast<std::int64_t>(kWaveStart) + WaveBodyLength(riffSize);
  lastSkip_ = Skip::Wave;
  return LegacyMiss::None;
}

LegacyMiss LegacyRule::Consider(ByteSource& bytes, std::int64_t offset) {
  return Decide(
      offset,
      [&](std::int64_t block) {
        auto before = bytes.At(block, static_cast<std::size_t>(offset - block));
        return std::memchr(before.data(), legacy::kStartByte, before.size()) != nullptr;
      },
      [&] {
        std::array<std::uint8_t, kWaveStart> header{};
        auto read = bytes.At(offset, kWaveStart);
        std::copy(read.begin(), read.end(), header.begin());
        const WaveHeader parsed = WaveHeader::Parse(
            std::span<const std::uint8_t, kWaveStart>(header).subspan<1, WaveHeader::kSize>());
        return Verdict{legacy::Judge(header.data() + 1), parsed.RiffSize};
      });
}

LegacyMiss LegacyRule::Consider(std::int64_t offset, unsigned marksBefore,
                                const std::uint8_t* after) {
  return Decide(
      offset,
      [&](std::int64_t block) {
        // The block's bytes before the tag are the nearest offset - block.
        return (marksBefore & ((1u << (offset - block)) - 1)) != 0;
      },
      [&] {
        // Straight from the kept bytes: a header put together on the stack
        // first cost a stalled reload of each piece, a fifth of the scan
        // thread's time on dense data.
        const std::uint32_t size =
            static_cast<std::uint32_t>(after[0]) | static_cast<std::uint32_t>(after[1]) << 8 |
            static_cast<std::uint32_t>(after[2]) << 16 | static_cast<std::uint32_t>(after[3]) << 24;
        return Verdict{legacy::JudgeAfterTag(after), static_cast<std::int32_t>(size)};
      });
}

}  // namespace tavrolin::engine

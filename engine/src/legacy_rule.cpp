#include "engine/legacy_rule.h"

#include <algorithm>
#include <cstring>

#include "engine/wave_header.h"

namespace tavrolin::engine {
namespace {
constexpr std::int64_t kBlockSize = 8;
// A block is read only when the block and 22 more bytes lie in the data.
constexpr std::int64_t kBytesNeededFromBlock = 30;
constexpr std::int64_t kTagMissSkip = 3;
constexpr std::int64_t kWaveStart = 1 + static_cast<std::int64_t>(WaveHeader::kSize);
}  // namespace

LegacyMiss LegacyRule::Consider(ByteSource& bytes, std::int64_t offset) {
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
  if (offset > block) {
    auto before = bytes.At(block, static_cast<std::size_t>(offset - block));
    if (std::memchr(before.data(), 'R', before.size()) != nullptr) {
      next_ = block + kBlockSize;
      lastSkip_ = Skip::Block;
      return LegacyMiss::HiddenByEarlierR;
    }
  }
  auto header = bytes.At(offset, static_cast<std::size_t>(kWaveStart));
  if (std::memcmp(header.data() + 8, "WAVEfmt", 7) != 0) {
    next_ = block + kBlockSize + kTagMissSkip;
    lastSkip_ = Skip::TagMiss;
    return LegacyMiss::ChunksBeforeFmt;
  }
  const auto riffSize = static_cast<std::int32_t>(
      WaveHeader::Parse(header.subspan(1).first<WaveHeader::kSize>()).RiffSize);
  next_ = offset + kWaveStart + WaveBodyLength(riffSize);
  lastSkip_ = Skip::Wave;
  return LegacyMiss::None;
}

}  // namespace tavrolin::engine

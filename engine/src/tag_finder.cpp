#include "tag_finder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/wave_walk.h"

namespace tavrolin::engine {
namespace {
constexpr std::int64_t kTagBytes = 4;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
}  // namespace

std::int64_t TagFinder::Next(std::int64_t limit) {
  limit = std::min(limit, length_ - kTagBytes + 1);
  while (from_ < limit) {
    const std::int64_t candidate = std::min(Peek(r_, limit), Peek(b_, limit));
    if (candidate >= limit) {
      from_ = limit;
      return -1;
    }
    from_ = candidate + 1;
    WaveFamily family{};
    if (FamilyOfTag(window_.At(candidate, kTagBytes), family)) return candidate;
  }
  return -1;
}

std::int64_t TagFinder::Peek(Track& track, std::int64_t limit) {
  if (track.at >= from_) return track.at;
  const std::int64_t start = std::max(from_, track.clearTo);
  if (start >= limit) return kNone;
  track.at = Find(track.byte, start, limit);
  if (track.at < 0) {
    track.clearTo = limit;
    return kNone;
  }
  return track.at;
}

std::int64_t TagFinder::Find(std::uint8_t byte, std::int64_t from, std::int64_t limit) {
  while (from < limit) {
    auto view = window_.From(from, 1);
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(view.size()), limit - from));
    const void* hit = std::memchr(view.data(), byte, count);
    if (hit != nullptr) return from + (static_cast<const std::uint8_t*>(hit) - view.data());
    from += static_cast<std::int64_t>(count);
  }
  return -1;
}

}  // namespace tavrolin::engine

/*
 * Finds the family's tags in the data and hands out their offsets in rising order, for two kinds
 * of caller. TagFinder pulls the bytes through the window on the calling thread, while
 * FinderSource takes candidates from the shared finder over a mapping. Both remember where they
 * stopped, so a call that ends in -1 at one limit can be followed by one with a larger limit.
 */
#include "tag_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/wave_walk.h"

namespace tavrolin::engine {
namespace {

constexpr std::int64_t kTagBytes = 4;

// 'R' then 'I' or 'F', or 'B' then 'W': what every tag of the family starts with.
bool StartsLikeTag(const std::uint8_t* at) {
  return (at[0] == 'R' && (at[1] == 'I' || at[1] == 'F')) || (at[0] == 'B' && at[1] == 'W');
}

bool IsTag(const std::uint8_t* at) {
  WaveFamily family{};
  return FamilyOfTag({at, 4}, family);
}

}  // namespace

std::int64_t FindFamilyTag(const std::uint8_t* bytes, std::size_t starts) {
  std::size_t at = 0;
#if defined(__SSE2__)
  // Two overlapping loads: each byte beside the one after it.
  const __m128i r = _mm_set1_epi8('R');
  const __m128i b = _mm_set1_epi8('B');
  const __m128i i = _mm_set1_epi8('I');
  const __m128i f = _mm_set1_epi8('F');
  const __m128i w = _mm_set1_epi8('W');
  // The second load reads up to byte at + 16, at most bytes[starts], which the three extra
  // readable bytes cover.
  for (; at + 16 <= starts; at += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
    const __m128i riff =
        _mm_and_si128(_mm_cmpeq_epi8(first, r),
                      _mm_or_si128(_mm_cmpeq_epi8(second, i), _mm_cmpeq_epi8(second, f)));
    const __m128i bw64 = _mm_and_si128(_mm_cmpeq_epi8(first, b), _mm_cmpeq_epi8(second, w));
    // Bit n stands for a tag start at at + n. Lowest bits go first, so the first hit confirmed is
    // the earliest: mask 0b100100 tries at + 2, then at + 5.
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(riff, bw64)));
    while (mask != 0) {
      const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (IsTag(bytes + hit)) return static_cast<std::int64_t>(hit);
      mask &= mask - 1;
    }
  }
#endif
  for (; at < starts; ++at) {
    if (StartsLikeTag(bytes + at) && IsTag(bytes + at)) return static_cast<std::int64_t>(at);
  }
  return -1;
}

std::int64_t TagFinder::Next(std::int64_t limit) {
  // A tag must fit whole: with 10 bytes of data the last start is 6, and with fewer than 4 the
  // loop never runs.
  limit = std::min(limit, length_ - kTagBytes + 1);
  while (from_ < limit) {
    auto view = window_.From(from_, kTagBytes);
    // The view's last three bytes cannot start a whole tag within it. A view of 100 bytes gives 97
    // starts, and the next begins at 97, so a tag across the edge is still found.
    const auto starts = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(view.size()) - kTagBytes + 1, limit - from_));
    const std::int64_t hit = FindFamilyTag(view.data(), starts);
    if (hit >= 0) {
      const std::int64_t tag = from_ + hit;
      from_ = tag + 1;
      return tag;
    }
    from_ += static_cast<std::int64_t>(starts);
  }
  return -1;
}

FinderSource::FinderSource(std::span<const std::uint8_t> mapped, int workers,
                           std::size_t windowBytes, ScanThreads* threads, int followAhead,
                           const CandidateJudge* judge, HostWait* wait)
    : finder_(mapped, [&] {
        FinderOptions options;
        options.tags = FamilyTags();
        options.workers = workers;
        options.threads = threads;
        options.windowBytes = windowBytes;
        options.followAhead = followAhead;
        options.judge = judge;
        options.wait = wait;
        return options;
      }()) {}

std::int64_t FinderSource::Next(std::int64_t limit) {
  if (pending_ == nullptr && !exhausted_) {
    pending_ = finder_.Next(from_);
    if (pending_ == nullptr) {
      exhausted_ = true;
    } else {
      from_ = pending_->offset + 1;
    }
  }
  // A candidate at or past limit stays pending, since from_ has already moved beyond it: one at
  // 500 gives -1 for limit 400, then 500 for limit 900.
  if (pending_ == nullptr || pending_->offset >= limit) return -1;
  found_ = std::exchange(pending_, nullptr);
  return found_->offset;
}

// A header cut off by the end of the data is not ruled out here, but left to the walk.
bool FirstChunkRulesOut(const Candidate& found, std::int64_t length) {
  constexpr std::int64_t kFirstChunkEnd = 12 + 8;  // tag, size, form; the chunk's id and size
  return found.offset + kFirstChunkEnd <= length &&
         !CanBeChunkId(std::span<const std::uint8_t>(found.after).subspan(8, 4));
}

}  // namespace tavrolin::engine

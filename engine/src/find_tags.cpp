/*
 * Searches a range of bytes for a few four-byte tags and appends a Candidate for each one found,
 * in ascending order of offset. FindTags chooses a kernel; the vector kernels only pick out likely
 * positions, a block at a time, and Collector compares the whole tag at each, so the kernels agree
 * on the result. What is left after the last full block goes down to the next narrower kernel and
 * at last to the byte-by-byte one. When the list is full, the offset of the tag that found no room
 * is passed back up through them, and a search begun there misses nothing.
 */
#include "find_tags.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// With other compilers or processors neither macro is set, and FindPortable does the whole search.
#define TAVROLIN_X86_64 1
// Windows on x86-64 cannot align the stack for spilled 32-byte vectors with
// GCC, so the Windows program stays with SSE2.
#if !defined(_WIN32)
#define TAVROLIN_AVX2 1
#endif
#endif

namespace tavrolin::engine {
namespace {

// Signed, so that a size smaller than a tag gives a negative bound below instead of wrapping.
constexpr auto kTagBytes = static_cast<std::int64_t>(std::tuple_size_v<Tag>);
constexpr std::size_t kMaxTags = FinderOptions::kMaxTags;

// Copies because a tag may stand at any alignment. Tags and data are both loaded this way, so
// comparing the words does not depend on byte order.
std::uint32_t Word(const std::uint8_t* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Appends what a consumer needs to know about the tag at offset; false when
// the list is full.
class Collector {
 public:
  Collector(std::span<const std::uint8_t> data, const FinderOptions& options,
            std::vector<Candidate>& out, std::size_t capacity)
      : data_(data), options_(options), out_(out), capacity_(capacity) {
    // words_ has room for kMaxTags and nothing is checked here: FindTags refuses a longer list
    // before it makes a Collector.
    for (const Tag& tag : options.tags) words_[tagCount_++] = Word(tag.data());
  }

  // Looks at offset, where a tag's first and last byte may stand.
  bool Consider(std::int64_t offset) {
    // Reads four bytes, so offset + 4 must not pass the end of the data; the bound last in
    // FindTags sees to that.
    const std::uint32_t word = Word(data_.data() + offset);
    for (std::size_t t = 0; t < tagCount_; ++t) {
      // The first equal tag wins, so an offset yields one candidate at most, and a tag listed
      // twice is reported under its lower index.
      if (word == words_[t]) return Add(offset, static_cast<std::uint8_t>(t));
    }
    // True means go on, also where nothing matched.
    return true;
  }

 private:
  bool Add(std::int64_t offset, std::uint8_t tag) {
    // Counts what out already held before the search. The refused tag is not recorded, so its
    // offset is the place to resume from.
    if (out_.size() >= capacity_) return false;
    Candidate& candidate = out_.emplace_back();
    candidate.offset = offset;
    candidate.tag = tag;
    const std::uint8_t* at = data_.data() + offset;
    // Bit i stands for the byte i + 1 places before the tag. At offset 2 only bits 0 and 1 can be
    // set; the limit keeps the loop from reading before the data.
    const std::int64_t before = std::min<std::int64_t>(offset, 7);
    for (std::int64_t i = 0; i < before; ++i) {
      if (at[-1 - i] == options_.markByte) candidate.marksBefore |= std::uint8_t(1u << i);
    }
    const auto size = static_cast<std::int64_t>(data_.size());
    // Near the end fewer bytes follow: with 100 bytes and a tag at 94, two are copied and the rest
    // of after stays as the new Candidate had it.
    const std::int64_t after = std::clamp<std::int64_t>(
        size - offset - kTagBytes, 0, static_cast<std::int64_t>(Candidate::kAfterBytes));
    std::memcpy(candidate.after.data(), at + kTagBytes, static_cast<std::size_t>(after));
    return true;
  }

  std::span<const std::uint8_t> data_;
  const FinderOptions& options_;
  std::vector<Candidate>& out_;
  std::size_t capacity_;
  std::array<std::uint32_t, kMaxTags> words_{};
  std::size_t tagCount_ = 0;
};

// Position by position, for the ends of a range and where no vectors are.
std::int64_t FindPortable(const std::uint8_t* data, std::int64_t begin, std::int64_t end,
                          const FinderOptions& options, Collector& collector) {
  // One lookup rejects most positions at the same cost however many tags there are.
  std::array<bool, 256> first{};
  for (const Tag& tag : options.tags) first[tag[0]] = true;
  for (std::int64_t at = begin; at < end; ++at) {
    if (first[data[at]] && !collector.Consider(at)) return at;
  }
  return end;
}

// A test every tag passes, cheaper than testing each tag: the first byte
// with the bits in which the tags' first bytes differ set, and the second
// byte one of a few. The RIFF family ('R' or 'B', then 'I', 'F' or 'W')
// passes it with one bit and three seconds; each hit is then checked whole.
struct PairFilter {
  static constexpr std::size_t kMaxSeconds = 4;

  std::uint8_t firstBits = 0;  // set in the byte before it is compared
  // Already includes firstBits, so a byte passes when (byte | firstBits) == first.
  std::uint8_t first = 0;
  std::array<std::uint8_t, kMaxSeconds> seconds{};
  std::size_t secondCount = 0;
};

// The filter for the tags, when it lets few enough bytes through: first
// bytes that differ in one bit at most, four second bytes at most.
std::optional<PairFilter> MakePairFilter(const FinderOptions& options) {
  // A single tag is left to the kernels that test first and last byte. This also makes sure that
  // tags[0] exists below.
  if (options.tags.size() < 2) return std::nullopt;
  PairFilter filter;
  for (const Tag& tag : options.tags) {
    // Gathers the bits in which a first byte differs from that of the first tag: 'R' is 0x52 and
    // 'B' 0x42, which gives 0x10. Then first becomes 0x52, and both letters match once that bit is
    // set.
    filter.firstBits |= static_cast<std::uint8_t>(tag[0] ^ options.tags[0][0]);
    const auto end = filter.seconds.begin() + static_cast<std::ptrdiff_t>(filter.secondCount);
    if (std::find(filter.seconds.begin(), end, tag[1]) != end) continue;
    if (filter.secondCount == PairFilter::kMaxSeconds) return std::nullopt;
    filter.seconds[filter.secondCount++] = tag[1];
  }
  // With one bit at most, the first bytes let through are just the tags' own. A first byte of one
  // tag with the second of another still passes, and Consider rejects it.
  if (std::popcount(filter.firstBits) > 1) return std::nullopt;
  filter.first = static_cast<std::uint8_t>(options.tags[0][0] | filter.firstBits);
  return filter;
}

#ifdef TAVROLIN_X86_64
// Each position whose byte and the one three further on are a tag's first and
// last: rare in any data, so the four-byte check after it costs little.
// kFixedTags 1 lets the compiler drop the loop over the tags for the common
// single-tag search; 0 takes the count from the options.
template <std::size_t kFixedTags>
std::int64_t FindSse2(const std::uint8_t* data, std::int64_t begin, std::int64_t end,
                      std::int64_t size, const FinderOptions& options, Collector& collector) {
  constexpr std::int64_t kWidth = 16;
  const std::size_t tags = kFixedTags != 0 ? kFixedTags : options.tags.size();
  // Sized for the most tags allowed; only the first tags elements are filled and read.
  __m128i firsts[kMaxTags];
  __m128i lasts[kMaxTags];
  for (std::size_t t = 0; t < tags; ++t) {
    firsts[t] = _mm_set1_epi8(static_cast<char>(options.tags[t][0]));
    lasts[t] = _mm_set1_epi8(static_cast<char>(options.tags[t][3]));
  }
  // Bit i of the result stands for position at + i.
  const auto hits = [&](std::int64_t at) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 3));
    __m128i found = _mm_setzero_si128();
    for (std::size_t t = 0; t < tags; ++t) {
      found = _mm_or_si128(
          found, _mm_and_si128(_mm_cmpeq_epi8(head, firsts[t]), _mm_cmpeq_epi8(tail, lasts[t])));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
  };
  std::int64_t at = begin;
  // The first condition keeps the positions inside the range, the second keeps the load that
  // starts three bytes on inside the data. With 100 bytes and positions 0 to 96 to search, the
  // last block starts at 80 and position 96 is left to FindPortable.
  for (; at + kWidth <= end && at + kWidth + kTagBytes - 1 <= size; at += kWidth) {
    std::uint32_t mask = hits(at);
    while (mask != 0) {
      // Takes the lowest set bit first, which keeps the candidates in ascending order, and the
      // last line of the loop clears it. A mask of binary 10100 at 32 gives offsets 34 and then
      // 36.
      const std::int64_t offset = at + std::countr_zero(mask);
      if (!collector.Consider(offset)) return offset;
      mask &= mask - 1;
    }
  }
  return FindPortable(data, at, end, options, collector);
}
#endif

#ifdef TAVROLIN_X86_64
// Each position that passes the pair filter, 16 at a time: two compares of
// the first byte whatever the tags, one per second byte.
template <std::size_t kSeconds>
std::int64_t FindPairsSse2(const std::uint8_t* data, std::int64_t begin, std::int64_t end,
                           std::int64_t size, const PairFilter& filter,
                           const FinderOptions& options, Collector& collector) {
  constexpr std::int64_t kWidth = 16;
  const __m128i bits = _mm_set1_epi8(static_cast<char>(filter.firstBits));
  const __m128i first = _mm_set1_epi8(static_cast<char>(filter.first));
  __m128i seconds[kSeconds];
  for (std::size_t s = 0; s < kSeconds; ++s) {
    seconds[s] = _mm_set1_epi8(static_cast<char>(filter.seconds[s]));
  }
  std::int64_t at = begin;
  for (; at + kWidth <= end && at + kWidth + kTagBytes - 1 <= size; at += kWidth) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    // Starts from the first second byte, so kSeconds must be at least 1; a filter made from two or
    // more tags has one.
    __m128i second = _mm_cmpeq_epi8(next, seconds[0]);
    for (std::size_t s = 1; s < kSeconds; ++s) {
      second = _mm_or_si128(second, _mm_cmpeq_epi8(next, seconds[s]));
    }
    // Setting the differing bit in the data lets one compare stand for both first bytes.
    const __m128i found = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, bits), first), second);
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(found));
    while (mask != 0) {
      const std::int64_t offset = at + std::countr_zero(mask);
      if (!collector.Consider(offset)) return offset;
      mask &= mask - 1;
    }
  }
  return FindPortable(data, at, end, options, collector);
}
#endif

#ifdef TAVROLIN_AVX2
// As FindPairsSse2, 64 bytes a step.
template <std::size_t kSeconds>
__attribute__((target("avx2"))) std::int64_t FindPairsAvx2(
    const std::uint8_t* data, std::int64_t begin, std::int64_t end, std::int64_t size,
    const PairFilter& filter, const FinderOptions& options, Collector& collector) {
  constexpr std::int64_t kStep = 64;
  const __m256i bits = _mm256_set1_epi8(static_cast<char>(filter.firstBits));
  const __m256i first = _mm256_set1_epi8(static_cast<char>(filter.first));
  __m256i seconds[kSeconds];
  for (std::size_t s = 0; s < kSeconds; ++s) {
    seconds[s] = _mm256_set1_epi8(static_cast<char>(filter.seconds[s]));
  }
  // The lambda is a function of its own and does not take over the target of the one around it, so
  // it needs the attribute itself to use these intrinsics.
  const auto hits = [&](std::int64_t at) __attribute__((target("avx2"))) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
    __m256i second = _mm256_cmpeq_epi8(next, seconds[0]);
    for (std::size_t s = 1; s < kSeconds; ++s) {
      second = _mm256_or_si256(second, _mm256_cmpeq_epi8(next, seconds[s]));
    }
    // Made unsigned before it is widened: a hit in byte 31 makes the int negative, and sign
    // extension would set the whole upper half of the joined mask.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(head, bits), first), second)));
  };
  std::int64_t at = begin;
  for (; at + kStep <= end && at + kStep + kTagBytes - 1 <= size; at += kStep) {
    // The lower half covers at to at + 31, the upper half the 32 bytes after, so bit 40 is offset
    // at + 40.
    std::uint64_t mask = hits(at) | std::uint64_t{hits(at + 32)} << 32;
    while (mask != 0) {
      const std::int64_t offset = at + std::countr_zero(mask);
      if (!collector.Consider(offset)) return offset;
      mask &= mask - 1;
    }
  }
  return FindPairsSse2<kSeconds>(data, at, end, size, filter, options, collector);
}
#endif

#ifdef TAVROLIN_AVX2
// As FindSse2, 64 bytes a step: one test of two masks for the common step
// with nothing in it.
template <std::size_t kFixedTags>
__attribute__((target("avx2"))) std::int64_t FindAvx2(const std::uint8_t* data, std::int64_t begin,
                                                      std::int64_t end, std::int64_t size,
                                                      const FinderOptions& options,
                                                      Collector& collector) {
  constexpr std::int64_t kStep = 64;
  const std::size_t tags = kFixedTags != 0 ? kFixedTags : options.tags.size();
  __m256i firsts[kMaxTags];
  __m256i lasts[kMaxTags];
  for (std::size_t t = 0; t < tags; ++t) {
    firsts[t] = _mm256_set1_epi8(static_cast<char>(options.tags[t][0]));
    lasts[t] = _mm256_set1_epi8(static_cast<char>(options.tags[t][3]));
  }
  const auto hits = [&](std::int64_t at) __attribute__((target("avx2"))) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 3));
    __m256i found = _mm256_setzero_si256();
    for (std::size_t t = 0; t < tags; ++t) {
      found = _mm256_or_si256(found, _mm256_and_si256(_mm256_cmpeq_epi8(head, firsts[t]),
                                                      _mm256_cmpeq_epi8(tail, lasts[t])));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
  };
  std::int64_t at = begin;
  for (; at + kStep <= end && at + kStep + kTagBytes - 1 <= size; at += kStep) {
    // Joined in order of position, so taking the lowest bit first keeps the offsets ascending
    // across both halves.
    std::uint64_t mask = hits(at) | std::uint64_t{hits(at + 32)} << 32;
    while (mask != 0) {
      const std::int64_t offset = at + std::countr_zero(mask);
      if (!collector.Consider(offset)) return offset;
      mask &= mask - 1;
    }
  }
  // Fewer than 64 positions are usually left here; the narrower kernel goes on from at with the
  // same tag count.
  return FindSse2<kFixedTags>(data, at, end, size, options, collector);
}
#endif

#ifdef TAVROLIN_X86_64
// Where the AVX2 code is not compiled in, a request for it runs the SSE2 search, which finds the
// same tags.
template <std::size_t kSeconds>
std::int64_t FindPairsWith(const std::uint8_t* data, std::int64_t begin, std::int64_t end,
                           std::int64_t size, const PairFilter& filter,
                           const FinderOptions& options, Collector& collector,
                           SearchKernel kernel) {
#ifdef TAVROLIN_AVX2
  if (kernel == SearchKernel::Avx2) {
    return FindPairsAvx2<kSeconds>(data, begin, end, size, filter, options, collector);
  }
#endif
  (void)kernel;
  return FindPairsSse2<kSeconds>(data, begin, end, size, filter, options, collector);
}

// With the count of second bytes fixed, so that their compares are unrolled.
std::int64_t FindPairs(const std::uint8_t* data, std::int64_t begin, std::int64_t end,
                       std::int64_t size, const PairFilter& filter, const FinderOptions& options,
                       Collector& collector, SearchKernel kernel) {
  switch (filter.secondCount) {
    case 1:
      return FindPairsWith<1>(data, begin, end, size, filter, options, collector, kernel);
    case 2:
      return FindPairsWith<2>(data, begin, end, size, filter, options, collector, kernel);
    case 3:
      return FindPairsWith<3>(data, begin, end, size, filter, options, collector, kernel);
    // Four: MakePairFilter gives up on a fifth second byte.
    default:
      return FindPairsWith<4>(data, begin, end, size, filter, options, collector, kernel);
  }
}
#endif

// AVX2 is asked of the processor at run time; SSE2 needs no question, being part of every x86-64.
SearchKernel Detect() {
#ifdef TAVROLIN_AVX2
  if (__builtin_cpu_supports("avx2")) return SearchKernel::Avx2;
#endif
#ifdef TAVROLIN_X86_64
  return SearchKernel::Sse2;
#else
  return SearchKernel::Portable;
#endif
}

}  // namespace

SearchKernel BestSearchKernel() {
  // Detected once, on the first call; the language makes this initialisation safe when several
  // threads arrive together.
  static const SearchKernel best = Detect();
  return best;
}

// Lists only what this processor can run, narrowest first. SSE2 is included where AVX2 is the
// best.
std::vector<SearchKernel> AvailableSearchKernels() {
  std::vector<SearchKernel> kernels{SearchKernel::Portable};
  if (BestSearchKernel() != SearchKernel::Portable) kernels.push_back(SearchKernel::Sse2);
  if (BestSearchKernel() == SearchKernel::Avx2) kernels.push_back(SearchKernel::Avx2);
  return kernels;
}

const char* SearchKernelName(SearchKernel kernel) {
  switch (kernel) {
    case SearchKernel::Avx2:
      return "avx2";
    case SearchKernel::Sse2:
      return "sse2";
    case SearchKernel::Portable:
      break;
  }
  return "portable";
}

// Finds tags that start in begin to end - 1; a tag may run past end if the data holds it.
// Neighbouring ranges thus neither miss nor repeat one at their border: with 0 to 100 and 100 to
// 200, a tag at 98 belongs to the first. Returns end once all is searched, else the offset of the
// first tag that found no room. begin must not be negative, and the processor must support the
// kernel.
std::int64_t FindTags(std::span<const std::uint8_t> data, std::int64_t begin, std::int64_t end,
                      const FinderOptions& options, std::vector<Candidate>& out,
                      std::size_t capacity, SearchKernel kernel) {
  const auto size = static_cast<std::int64_t>(data.size());
  // With 100 bytes this is at most 97, so 96 is the last offset tried.
  const std::int64_t last = std::min(end, size - kTagBytes + 1);  // a tag must fit
  if (options.tags.size() > kMaxTags) throw std::invalid_argument("FindTags: too many tags");
  // Nothing to search counts as finished. The larger of the two is returned so that the result
  // never lies before begin.
  if (begin >= last || options.tags.empty()) return std::max(begin, end);
  Collector collector(data, options, out, capacity);
  std::int64_t stopped = last;
  const bool single = options.tags.size() == 1;
#ifdef TAVROLIN_X86_64
  if (kernel != SearchKernel::Portable) {
    // Tried first for several tags. Where the tags do not suit the filter, the switch below
    // searches by first and last byte instead.
    if (const std::optional<PairFilter> filter = MakePairFilter(options)) {
      stopped = FindPairs(data.data(), begin, last, size, *filter, options, collector, kernel);
      // A kernel that got through returns last, which is turned into end because no tag fits
      // between them. With 100 bytes searched whole the result is 100, not 97; FoundAhead relies
      // on this, taking a result below the length as a full list.
      return stopped < last ? stopped : end;
    }
  }
#endif
  switch (kernel) {
#ifdef TAVROLIN_AVX2
    case SearchKernel::Avx2:
      stopped = single ? FindAvx2<1>(data.data(), begin, last, size, options, collector)
                       : FindAvx2<0>(data.data(), begin, last, size, options, collector);
      break;
#endif
#ifdef TAVROLIN_X86_64
    case SearchKernel::Sse2:
      stopped = single ? FindSse2<1>(data.data(), begin, last, size, options, collector)
                       : FindSse2<0>(data.data(), begin, last, size, options, collector);
      break;
#endif
    default:
      stopped = FindPortable(data.data(), begin, last, options, collector);
      break;
  }
  return stopped < last ? stopped : end;
}

int DefaultSearchThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1; 16 cores give 8.
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace tavrolin::engine

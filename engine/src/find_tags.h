// Finds where a few 4-byte tags stand in a span of bytes, with the fastest
// kernel the machine runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrolin::engine {

class HostWait;
class ScanThreads;

using Tag = std::array<std::uint8_t, 4>;

// What the finder's judge made of a candidate.
enum class CandidateVerdict : std::uint8_t {
  Unjudged,  // no judge, or one that could not tell from the bytes it may read
  NoWave,    // its walk finds no wave
  Wave,      // its walk finds a wave of the "WAVE" form
  XwmaWave,  // ... of the "XWMA" form
};

// One place where a tag starts, with the bytes around it that a consumer
// usually needs, so that it does not have to touch the data again.
struct Candidate {
  // Enough for a wave's header and its first chunk's, so that most
  // candidates are judged without touching the data again.
  static constexpr std::size_t kAfterBytes = 20;

  std::int64_t offset = 0;  // 0-based offset of the tag's first byte
  std::uint8_t tag = 0;     // index into FinderOptions::tags
  // Bit i is set when the byte i + 1 places before the tag is the mark byte
  // (i from 0 to 6; bytes before the file's start are never marked).
  std::uint8_t marksBefore = 0;
  CandidateVerdict verdict = CandidateVerdict::Unjudged;
  // The bytes right after the tag; zeros past the end of the data.
  std::array<std::uint8_t, kAfterBytes> after{};
};

// Weighs the candidates on the thread that found them, while their bytes are
// at hand, so that a consumer with many to weigh need not weigh them one after
// another. Called from several workers at once: it keeps no state of its own.
class CandidateJudge {
 public:
  // Sets the verdict of each of candidates, found in data in this order.
  virtual void Judge(std::span<const std::uint8_t> data, std::span<Candidate> candidates) const = 0;

 protected:
  ~CandidateJudge() = default;
};

struct FinderOptions {
  static constexpr std::size_t kDefaultWindowBytes = std::size_t{4} << 20;

  static constexpr std::size_t kMaxTags = 8;

  std::vector<Tag> tags;           // at most kMaxTags
  std::uint8_t markByte = 'R';     // what marksBefore looks for
  int workers = 0;                 // threads searching ahead; 0 searches on the consumer's thread
  ScanThreads* threads = nullptr;  // where the workers run; null: threads of the finder's own
  std::size_t windowBytes = kDefaultWindowBytes;  // tests make it tiny
  const CandidateJudge* judge = nullptr;          // null: every candidate Unjudged
  // Windows a second reader (CandidateFinder::Follow) may read ahead of the
  // consumer; 0: there is none.
  int followAhead = 0;
  // The steps of the consumer's thread while it waits for a worker's search
  // held up by a slow medium; null: it waits plainly.
  HostWait* wait = nullptr;
  // Every candidate of the data in order, as these options find and judge
  // them, found ahead elsewhere (FilesAhead): taken instead of searching.
  const std::vector<Candidate>* found = nullptr;
};

// How FindTags looks through the bytes.
enum class SearchKernel { Portable, Sse2, Avx2 };

// The fastest kernel this machine runs (AVX2 is chosen at run time).
SearchKernel BestSearchKernel();
// Every kernel this machine runs, the portable one first.
std::vector<SearchKernel> AvailableSearchKernels();
const char* SearchKernelName(SearchKernel kernel);

// Appends the tags that start in data[begin, end) to out, in order, until out
// holds capacity candidates (a tag may run past end, not past the data).
// Returns end, or the offset of the first tag that did not fit.
std::int64_t FindTags(std::span<const std::uint8_t> data, std::int64_t begin, std::int64_t end,
                      const FinderOptions& options, std::vector<Candidate>& out,
                      std::size_t capacity, SearchKernel kernel = BestSearchKernel());

// The default number of search threads: the machine's cores, at most 8.
int DefaultSearchThreads();

}  // namespace tavrolin::engine

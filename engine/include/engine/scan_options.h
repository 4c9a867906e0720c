// How a scan runs: its rule, what it does with the waves, who hears of them.
// Kept apart from extract_waves.h so that the scan's own parts can take the
// options without the whole entry point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/unreadable.h"

namespace tavrolin::engine {

class WaveSink;
class FailureNotes;
class ScanThreads;
class FilesAhead;

enum class ScanRule {
  Legacy,    // the first 15 bytes at the first 0x52 of each 8-byte block
  Thorough,  // every offset, each candidate judged by its chunks
};

enum class OutputMode {
  Write,     // the normal run: each wave goes to its own file
  ListOnly,  // the same scan, same host calls, but no file is touched
};

// What to do with a file already at an output name.
enum class Clobber {
  Replace,  // the legacy rule: remove it and write the wave afresh
  Keep,     // leave it untouched and stop the scan with a message naming it
};

// The waves the thorough rule finds that the legacy rule passes over, by why
// it does (indexed by LegacyMiss), counted by legacy scans that reach the end
// of their data; the counts run on from one scan to the next.
struct ThoroughTally {
  std::array<std::int64_t, 8> missed{};
  int uncounted = 0;  // scans that did not reach the end of their data

  std::int64_t Total() const {
    std::int64_t total = 0;
    for (const std::int64_t count : missed) total += count;
    return total;
  }
};

struct ScanOptions {
  static constexpr std::size_t kDefaultReadChunkBytes = std::size_t{1} << 20;
  static constexpr std::size_t kDefaultSearchWindowBytes = std::size_t{4} << 20;

  OutputMode output = OutputMode::Write;
  WaveSink* sink = nullptr;              // may be null
  FailureNotes* failureNotes = nullptr;  // may be null
  Clobber clobber = Clobber::Replace;
  // The search run's counter starts here, so that several data files are
  // numbered in one series; the batch run keeps its own WaveCount.
  std::int32_t searchNumberBefore = 0;
  // Bytes per read of the data file; tests make it tiny so that every boundary is hit.
  std::size_t readChunkBytes = kDefaultReadChunkBytes;
  // Threads the scan uses besides the caller's, all told, to search a mapped
  // data file and write its waves ahead; 0: the machine's cores, at most 8.
  // Data too small for threads to pay is scanned without any.
  int threads = 0;
  // Data files shorter than this are scanned without threads; -1: the sizes
  // where threads were measured to pay, two search windows when waves are
  // written, three when not. Benchmarks move it to measure that.
  std::int64_t threadsFromBytes = -1;
  // Where those threads come from: a run of many data files gives its own,
  // made once with the same budget, so they are started once; null: the
  // call starts them and ends them.
  ScanThreads* scanThreads = nullptr;
  // A run of many data files: the files after this one, scanned and written
  // ahead on those threads (waves are written, the data mapped); null: none.
  FilesAhead* ahead = nullptr;
  // Bytes of the data file per search job; tests make it tiny.
  std::size_t searchWindowBytes = kDefaultSearchWindowBytes;
  ScanRule rule = ScanRule::Legacy;
  // Legacy rule: walk each wave's chunks and look inside its extent for the
  // waves the rule cannot see, for the sink. Costs reads, changes nothing else.
  bool details = false;
  // Legacy rule: counts what the thorough rule would find besides; may be null.
  ThoroughTally* tally = nullptr;
  // Each wave written gets the outline of its audio (WaveRecord::envelope),
  // worked out from its bytes as they are written; needs details.
  bool envelopes = false;
  // Set: a read the medium cannot give does not end the scan; its bytes
  // count as zeros and their ranges go here, under the data file's name. The
  // data file is then read, never mapped. Null: the access failure.
  files::UnreadableLog* unreadable = nullptr;
};

}  // namespace tavrolin::engine

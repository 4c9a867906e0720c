// The thorough rule's scan: every RIFF-family tag is a candidate, judged by
// its own chunks; the host sees the calls of the legacy scan: a refresh every
// so often and after each wave, the stop flag read after each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/legacy_rule.h"
#include "engine/wave_walk.h"
#include "scan_bytes.h"
#include "scan_context.h"
#include "scan_resources.h"
#include "wave_writer.h"

namespace tavrolin::engine {

class ThoroughWalk {
 public:
  ThoroughWalk(const ScanCall& call, ScanState& state, ScanResources& resources,
               WaveWriter& writer);

  // Until the end of the data or a stop.
  void Run();

 private:
  struct OpenExtent {
    std::int64_t end;
    std::int32_t number;
  };

  // One step: a refresh, the end, or the next candidate. Returns whether the
  // host was called.
  bool Step();
  void Refresh();
  void ReachEnd();
  // The candidate at start, written when it is a wave.
  bool TryCandidate(std::int64_t start);
  // The walk of the candidate at start, with what the legacy rule does with it.
  WaveWalk Judge(std::int64_t start, LegacyMiss& miss);
  void Write(std::int64_t start, const WaveWalk& walk, LegacyMiss miss);

  const ScanCall& call_;
  ScanState& state_;
  ScanResources& resources_;
  WaveWriter& writer_;

  WindowBytes bytes_;
  LegacyRule legacy_;
  std::int64_t tagStarts_;        // every tag starts below this: it needs 4 bytes
  std::vector<OpenExtent> open_;  // in order of start
  std::int64_t refreshAt_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace tavrolin::engine

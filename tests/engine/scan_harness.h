// Runs the engine or the literal model on one data file held in memory and
// collects everything that can be observed: the transcript of host calls and
// file openings and closings, the output files, the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "engine/extract_waves.h"
#include "files/testing/fault_file_system.h"
#include "support/wave_bytes.h"

namespace tavrolin::testing {

enum class Implementation { Engine, Reference };
enum class Variant { Search, Batch };

struct ScanCase {
  Bytes data;
  Variant variant = Variant::Search;
  engine::OutputMode output = engine::OutputMode::Write;
  std::size_t readChunkBytes = engine::ScanOptions::kDefaultReadChunkBytes;
  bool mapped = false;        // the data file offers Map(), as native files do
  bool unnamedFiles = false;  // the output folder makes unnamed files: waves may be written ahead
  int threads = 1;            // as ScanOptions::threads
  std::size_t searchWindowBytes = engine::ScanOptions::kDefaultSearchWindowBytes;
  int stopAtEvents = 0;  // the stop button, in that events step
  // Each events step waits this long: a slow host, which the threads that
  // work ahead outrun even where they themselves run slowly (sanitizers).
  std::chrono::microseconds eventsPause{0};
  files::testing::FaultPlan faults;
  std::int16_t waveCount = 0;             // batch variant: WaveCount before the call
  std::map<std::string, Bytes> existing;  // files already in the output folder
  // The engine alone: the literal model knows only the legacy rules.
  engine::Clobber clobber = engine::Clobber::Replace;
  std::int32_t searchNumberBefore = 0;
};

struct ScanOutcome {
  std::string transcript;
  std::map<std::string, Bytes> files;  // the output folder afterwards
  bool result = false;                 // batch variant only
  std::int16_t waveCount = 0;
  int openFiles = 0;  // left open after the call
  // Unnamed files asked for and made (the engine's check that it can counts).
  int unnamedAsked = 0;
  int unnamedMade = 0;
  int publishes = 0;  // unnamed files given a name, or tried
};

ScanOutcome RunScan(Implementation implementation, const ScanCase& scanCase);

}  // namespace tavrolin::testing

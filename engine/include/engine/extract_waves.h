// The scan of one data file for embedded RIFF/WAVE files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "engine/file_system_image.h"
#include "engine/legacy_rule.h"
#include "engine/scan_host.h"
#include "engine/scan_options.h"
#include "engine/wave_walk.h"
#include "files/file_system.h"

namespace tavrolin::engine {

// A stretch of the data file, from its start in bytes.
struct ByteRange {
  std::int64_t offset = 0;
  std::int64_t bytes = 0;
};

// One wave the scan met, as reported to a WaveSink.
struct WaveRecord {
  std::int32_t number = 0;           // the wave counter after it was raised
  std::int64_t offset = 0;           // 0-based offset of the 'R' in the data file
  std::int32_t riffSize = 0;         // as stored in the header
  std::string path;                  // the output file (also when nothing is written)
  std::string source;                // the data file it was found in
  ScanRule rule = ScanRule::Legacy;  // the rule of the scan that found it
  // The wave's first bytes as found in the data file ('R' first), at most
  // kLeadBytes, fewer when the data ends sooner: enough for its "fmt " chunk.
  std::span<const std::uint8_t> lead;
  static constexpr std::size_t kLeadBytes = 256;

  // The rest is filled in when ScanOptions::details is set (always by the
  // thorough scan).
  WaveWalk walk;                  // its chunks as walked, format and data among them
  std::int64_t outputBytes = 0;   // bytes in the output file
  std::int64_t paddedBytes = 0;   // legacy: zeros written past the end of the data
  std::int32_t overlapsWave = 0;  // thorough: the latest-starting earlier wave whose
                                  // extent holds this start; 0: none
  // Legacy: the first start of a wave inside this one's extent, which the
  // legacy rule cannot see; -1: none.
  std::int64_t hiddenStart = -1;
  // Thorough: what the legacy rule does with this start (None: finds it).
  LegacyMiss legacy = LegacyMiss::None;
  // The stretches of the wave's bytes that could not be read, in order, each
  // written as zeros; empty when every byte was read.
  std::vector<ByteRange> damaged;
  // The outline of its audio as written, when ScanOptions::envelopes asks
  // for it and its samples can be read; empty otherwise.
  Envelope envelope;
};

// Told about each wave; never changes the course of a scan.
class WaveSink {
 public:
  // Called once the data file is open, before any wave, when the scan gives
  // details (ScanOptions::details, or the thorough rule).
  virtual void DataStarted(const std::string& /*source*/, std::int64_t /*length*/,
                           FileSystemImage /*image*/) {}
  // Called once the wave's output file is closed (or would have been).
  virtual void WaveDone(const WaveRecord& wave) = 0;
  // Called when the wave's output file has been created, before its bytes
  // are written; only when files are written, and not for a file written
  // ahead, which is whole by the time it has its name.
  virtual void WaveOpened(const std::string& path) { static_cast<void>(path); }
  // Called when a stop ended the scan while the wave's output file was being
  // written, so slowly that waiting for the rest of it would not do: the
  // file holds the bytes read before the stop.
  virtual void WaveLeftIncomplete(const std::string& path) { static_cast<void>(path); }

 protected:
  ~WaveSink() = default;
};

// Told, right after a failure message, which file lay behind it and the
// system's reason, where there is one (the command line prints them beside
// the message; the windows show the message alone).
class FailureNotes {
 public:
  virtual void FailureCause(const std::string& path, const std::string& reason) = 0;

 protected:
  ~FailureNotes() = default;
};

// Search-run host: a private 32-bit counter from 0, no result.
// Throws files::FileError when the data file's length cannot be read.
void ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, ScanHost& host, const ScanOptions& options = {});

// Batch-run host: the host's 16-bit WaveCount, running on across calls.
// Returns the end-of-data flag. Throws as above.
bool ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, std::int16_t& waveCount, ScanHost& host,
                  const ScanOptions& options = {});

// The scan's texts.
namespace texts {
inline constexpr const char* kSearching = "検索中...";
inline constexpr const char* kStatusSeparator = "... ";
inline constexpr const char* kExtension = ".WAV";
inline constexpr const char* kXwmaExtension = ".XWM";
inline constexpr const char* kOpenFailed = "ファイルがオープンできません。";
inline constexpr const char* kAccessError = "ファイルアクセスエラーです。";
inline constexpr const char* kWriteOpenFailed = "書き込み先ファイルがオープンできません。";
// After the output's path, when Clobber::Keep finds a file there.
inline constexpr const char* kExistingKept = ": already exists; not replaced";
// The reason beside the access failure when the data file's size or change
// times moved while it was scanned.
inline constexpr const char* kChangedWhileRead = "file changed as we read it";
}  // namespace texts

}  // namespace tavrolin::engine

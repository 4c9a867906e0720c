/*
 * Each run builds its own in-memory folder and data file, so no state passes from one case to the
 * next. The scan sees the memory only through the fault layer, while setup and the final
 * collection go to the memory directly and so meet no planned faults and add no transcript lines.
 */
#include "scan_harness.h"

#include <thread>

#include "files/testing/memory_file_system.h"
#include "reference/reference_scan.h"
#include "support/recording_host.h"
#include "support/transcript.h"

namespace tavrolin::testing {

ScanOutcome RunScan(Implementation implementation, const ScanCase& scanCase) {
  const std::string source = "/mem/data.bin";
  const std::string outDir = "/mem/out";
  files::testing::MemoryFileSystem memory;
  memory.AddFolder(outDir);
  memory.SetMappable(scanCase.mapped);
  memory.SetUnnamedFiles(scanCase.unnamedFiles);
  memory.AddFile(source, scanCase.data);
  const std::string outPrefix = outDir + "/";
  for (const auto& [name, bytes] : scanCase.existing) memory.AddFile(outPrefix + name, bytes);

  Transcript transcript;
  // The fault layer and the host write to the same transcript, which keeps file lines and host
  // calls in the order they happened.
  files::testing::FaultFileSystem fs(memory, scanCase.faults,
                                     [&](std::string_view line) { transcript.Add(line); });
  RecordingHost host(transcript);
  host.PressStopAtEvents(scanCase.stopAtEvents);
  if (scanCase.eventsPause.count() > 0) {
    host.OnEvents([&](int) { std::this_thread::sleep_for(scanCase.eventsPause); });
  }
  engine::ScanOptions options;
  options.output = scanCase.output;
  options.sink = &host;
  options.readChunkBytes = scanCase.readChunkBytes;
  options.threads = scanCase.threads;
  options.searchWindowBytes = scanCase.searchWindowBytes;
  options.clobber = scanCase.clobber;
  options.searchNumberBefore = scanCase.searchNumberBefore;

  ScanOutcome outcome;
  outcome.waveCount = scanCase.waveCount;
  bool engine = implementation == Implementation::Engine;
  // This variant returns nothing to keep: result stays false and waveCount stays as the case gave
  // it.
  if (scanCase.variant == Variant::Search) {
    if (engine) {
      engine::ExtractWaves(fs, source, outDir, "Wav", host, options);
    } else {
      ReferenceExtractWaves(fs, source, outDir, "Wav", host, options);
    }
  } else {
    outcome.result =
        engine
            ? engine::ExtractWaves(fs, source, outDir, "Wave", outcome.waveCount, host, options)
            : ReferenceExtractWaves(fs, source, outDir, "Wave", outcome.waveCount, host, options);
  }
  outcome.transcript = transcript.Text();
  for (const auto& path : memory.Files()) {
    // Keeps only paths that begin with the output folder, then drops that prefix:
    // "/mem/out/Wav00001.WAV" loses 8 + 1 characters and is stored as "Wav00001.WAV", while
    // "/mem/data.bin" is passed over.
    if (path.rfind(outDir + "/", 0) == 0)
      outcome.files[path.substr(outDir.size() + 1)] = memory.Contents(path);
  }
  outcome.openFiles = fs.OpenFiles();
  outcome.unnamedAsked = fs.UnnamedAsked();
  outcome.unnamedMade = fs.UnnamedMade();
  outcome.publishes = fs.Publishes();
  return outcome;
}

}  // namespace tavrolin::testing

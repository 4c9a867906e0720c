// The engine, at every thread count, and the literal model must agree on any data file. The first
// input byte picks the read size, the host variant, the output mode and the
// events step where the stop button is pressed; the rest is the data file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "scan_harness.h"

namespace {

using tavrolin::testing::Implementation;
using tavrolin::testing::RunScan;
using tavrolin::testing::ScanCase;
using tavrolin::testing::ScanOutcome;
using tavrolin::testing::Variant;

constexpr std::size_t kChunks[] = {1, 8, 23, 30, 31, 4096, 1 << 20};

[[noreturn]] void Differ(const char* what, const ScanOutcome& engine, const ScanOutcome& model) {
  std::fprintf(stderr, "engine and model differ in %s\n--- engine\n%s--- model\n%s", what,
               engine.transcript.c_str(), model.transcript.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  const std::uint8_t stop = data[1];
  ScanCase scanCase;
  scanCase.data.assign(data + 2, data + size);
  scanCase.readChunkBytes = kChunks[control % 7];
  scanCase.mapped = control & 0x40;
  scanCase.variant = control & 0x08 ? Variant::Batch : Variant::Search;
  scanCase.output =
      control & 0x10 ? tavrolin::engine::OutputMode::ListOnly : tavrolin::engine::OutputMode::Write;
  scanCase.stopAtEvents = stop < 64 ? stop : 0;
  scanCase.waveCount = control & 0x20 ? 32760 : 0;
  // Sizes run to 2 GiB; a small disk ends such copies quickly, at the same
  // write in both, and keeps the events steps of the copy loop few.
  scanCase.faults.diskCapacity = 1 << 18;
  if (scanCase.output == tavrolin::engine::OutputMode::ListOnly) {
    // Nothing is written there, so only the stop button bounds a long copy.
    scanCase.stopAtEvents = 2 + stop % 8;
  }

  // A mapped file is searched in windows as small as the reads.
  scanCase.searchWindowBytes = scanCase.readChunkBytes;

  ScanOutcome model = RunScan(Implementation::Reference, scanCase);
  // No workers, one, and the machine's default.
  for (int threads : {1, 2, 0}) {
    scanCase.threads = threads;
    ScanOutcome engine = RunScan(Implementation::Engine, scanCase);
    if (engine.transcript != model.transcript) Differ("the transcript", engine, model);
    if (engine.files != model.files) Differ("the output files", engine, model);
    if (engine.result != model.result || engine.waveCount != model.waveCount) {
      Differ("the result", engine, model);
    }
    if (engine.openFiles != 0 || model.openFiles != 0) Differ("files left open", engine, model);
    if (!scanCase.mapped) break;  // threads search mapped files only
  }
  return 0;
}

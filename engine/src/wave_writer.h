// Where the waves go: each one the scan finds gets its number, its name, the
// host's label, its output file (written here or ahead) and its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "engine/extract_waves.h"
#include "engine/wave_header.h"
#include "scan_context.h"
#include "scan_resources.h"

namespace tavrolin::engine {

// One wave as the rule that found it would have it written.
struct FoundWave {
  std::int64_t start = 0;  // 0-based offset of its first byte in the data
  // Legacy: written first, after an 'R', from memory; the body follows it.
  const WaveHeader* header = nullptr;
  // The data's bytes of the file after the header: [bodyStart, bodyStart +
  // bodyLength), zeros past the end of the data.
  std::int64_t bodyStart = 0;
  std::int64_t bodyLength = 0;
  std::size_t leadBytes = 0;  // of the record's lead
  const char* extension = texts::kExtension;
};

// What a rule adds to a wave's record once it has its number and name.
class WaveDetails {
 public:
  virtual void Add(WaveRecord& record) = 0;

 protected:
  ~WaveDetails() = default;
};

class WaveWriter {
 public:
  WaveWriter(const ScanCall& call, ScanState& state, ScanResources& resources)
      : call_(call), state_(state), resources_(resources) {}

  // Writes the wave (or lists it) and tells the sink. record: what the rule
  // already knows of it; details: what it adds once the wave is named, when
  // the sink hears of it. Returns the wave's number.
  std::int32_t WriteWave(const FoundWave& wave, WaveRecord& record, WaveDetails* details = nullptr);

 private:
  // Data bytes of chunks already announced but not yet written.
  struct Gathered {
    std::int64_t from = 0;
    std::size_t count = 0;
  };

  void WriteFile(const FoundWave& wave, const std::string& path);
  bool OpenOutput(std::int64_t start, std::int64_t end, const std::string& path);
  std::unique_ptr<files::RawFile> TakePrewritten(std::int64_t start, std::int64_t end);
  void PrewrittenSteps(std::int64_t from, std::int64_t count);
  enum class Naming {
    Named,   // the file written ahead has the name
    Taken,   // something stands at the name; nothing changed
    Failed,  // the name cannot be given for another reason
  };
  static Naming TryPublish(files::RawFile& written, const std::string& path);
  bool Publish(files::RawFile& written, const std::string& path);
  void ReplaceExisting(const std::string& path);
  void CopyBody(std::int64_t bodyStart, std::int64_t bodyLength);
  // Reads the body's bytes from readFrom on, with the events steps of all of it.
  void ReadBody(std::int64_t bodyStart, std::int64_t bodyLength, std::int64_t readFrom);
  void WriteGathered(Gathered& gathered);
  void WriteChecked(std::int64_t from, std::span<const std::uint8_t> bytes);
  // The outline of the audio of the wave about to be written, when one is
  // asked for: its audio's place in the data from the record.
  void StartOutline(const FoundWave& wave, const WaveRecord& record);
  // Bytes of the data from from on, as they go into the output.
  void Outline(std::int64_t from, std::span<const std::uint8_t> bytes);
  // Where the bytes were written ahead: the mapping's bytes [from, from + count).
  void OutlineMapped(std::int64_t from, std::int64_t count);

  const ScanCall& call_;
  ScanState& state_;
  ScanResources& resources_;
  std::vector<std::uint8_t> copyBuffer_;  // one for the whole call
  // The wave being written: its audio in the data, and its outline so far.
  std::optional<EnvelopeBuilder> outline_;
  std::int64_t audioBegin_ = 0;
  std::int64_t audioEnd_ = 0;
};

}  // namespace tavrolin::engine

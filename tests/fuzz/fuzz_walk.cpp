// The chunk walk and the thorough scan on fuzzed data: no read outside the
// data, a bounded number of reads per candidate, an extent that starts at the
// candidate, and every output file equal to the data file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "engine/extract_waves.h"
#include "engine/wave_walk.h"
#include "files/testing/memory_file_system.h"
#include "support/recording_host.h"
#include "support/transcript.h"

namespace {

using tavrolin::engine::ByteSource;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_walk: %s\n", what);
  std::abort();
}

// Reads only through At, each checked against the data's bounds.
class CheckedBytes final : public ByteSource {
 public:
  explicit CheckedBytes(std::span<const std::uint8_t> data) : data_(data) {}
  std::int64_t Length() const override { return static_cast<std::int64_t>(data_.size()); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    if (offset < 0 || count > kMaxRequest || offset + static_cast<std::int64_t>(count) > Length()) {
      Fail("read outside the data");
    }
    ++reads;
    return data_.subspan(static_cast<std::size_t>(offset), count);
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    for (std::int64_t at = from; at + 4 <= Length(); ++at) {
      tavrolin::engine::WaveFamily family{};
      if (tavrolin::engine::FamilyOfTag(data_.subspan(static_cast<std::size_t>(at), 4), family)) {
        return at;
      }
    }
    return Length();
  }
  int reads = 0;

 private:
  std::span<const std::uint8_t> data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::size_t offset = 0; offset < size; ++offset) {
    CheckedBytes checked(bytes);
    const auto walk = tavrolin::engine::WalkWave(checked, static_cast<std::int64_t>(offset));
    // Each chunk costs a few reads; the walk gives up after kMaxChunks.
    if (checked.reads > 8 * (tavrolin::engine::kMaxChunks + 4)) Fail("unbounded reads");
    if (walk.chunks > tavrolin::engine::kMaxChunks + 1) Fail("too many chunks");
    if (walk.wave && walk.extentEnd <= static_cast<std::int64_t>(offset)) Fail("empty extent");
  }

  tavrolin::files::testing::MemoryFileSystem fs;
  fs.AddFolder("/out");
  fs.SetMappable((size & 1) != 0);
  fs.AddFile("/data.bin", std::vector<std::uint8_t>(data, data + size));
  tavrolin::testing::Transcript transcript;
  tavrolin::testing::RecordingHost host(transcript);
  tavrolin::engine::ScanOptions options;
  options.rule = tavrolin::engine::ScanRule::Thorough;
  options.sink = &host;
  options.readChunkBytes = 1 + size % 64;
  tavrolin::engine::ExtractWaves(fs, "/data.bin", "/out", "Wav", host, options);
  for (const auto& path : fs.Files()) {
    if (!path.starts_with("/out/")) continue;
    const auto& file = fs.Contents(path);
    // Somewhere in the data, byte for byte: the files hold nothing else.
    if (file.size() > size) Fail("an output longer than the data");
    bool found = false;
    for (std::size_t at = 0; !found && at + file.size() <= size; ++at) {
      found = std::memcmp(data + at, file.data(), file.size()) == 0;
    }
    if (!found) Fail("an output that is not the data's bytes");
  }
  return 0;
}

/*
 * Walks a data file in 8-byte blocks, looks for an embedded wave header at the first 0x52 of each
 * block, and copies or skips the wave found there. Both public functions run Model and differ in
 * the counter's limit and in what they hand back. Control leaves the loop at the abort check,
 * which the end of the data also uses by setting the host's flag, or through an exception that
 * fail() turns into a message. The position of the data file is shared by all the steps, so each
 * one must leave it where the next block or the body begins.
 */
#include "reference/reference_scan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/scan_format.h"

namespace tavrolin::testing {
namespace {

using engine::texts::kAccessError;
using engine::texts::kOpenFailed;
using engine::texts::kWriteOpenFailed;

struct Failure {};  // a failure the model detects itself

// What the model was doing when it failed, which picks the message in fail(). WriteOpen covers
// creating the wave file and writing its first 15 bytes; the rest counts as Access.
enum class Region { Access, WriteOpen };

// Positions here are 1-based like the runtime's: the file layer's + 1.
std::int64_t Loc(const files::RawFile& file) { return file.Position() + 1; }
void SeekTo(files::RawFile& file, std::int64_t position) { file.Seek(position - 1); }

// Builds the value from the top byte down, so 24 00 00 00 gives 36. With the top bit set the
// result is negative, and the wave then counts as having no body.
std::int32_t LittleEndian32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<std::int32_t>(value);
}

bool Model(files::FileSystem& fs, const std::string& source, const std::string& outDir,
           const std::string& prefix, std::int64_t& counter, std::int64_t counterLimit,
           engine::ScanHost& host, const engine::ScanOptions& options) {
  // Outside any try, so a failure here reaches the caller as an exception, before a label is set
  // or an events step runs.
  const std::int64_t length = fs.Length(source);
  host.SetLabel1(engine::texts::kSearching);
  host.DoEvents();

  std::unique_ptr<files::RawFile> data;
  try {
    data = fs.OpenRead(source);
  } catch (const files::FileError&) {
    host.ErrorMessage(kOpenFailed);
    return false;
  }

  std::unique_ptr<files::RawFile> output;
  bool endOfData = false;
  std::int32_t countdown = 0;
  Region region = Region::Access;
  // Moves the file out first, so the caller's pointer is null afterwards and a second call does
  // nothing.
  auto closeQuietly = [](std::unique_ptr<files::RawFile>& file) {
    auto closing = std::move(file);
    if (!closing) return;
    try {
      closing->Close();
    } catch (const files::FileError&) {
    }
  };
  // The order differs by region: an access error is shown before the files are closed, a
  // write-open error after. An access error also keeps endOfData, so a failing close after the end
  // of the data still returns true. A wave file cut short is closed but not removed.
  auto fail = [&]() {
    if (region == Region::Access) {
      host.ErrorMessage(kAccessError);
      closeQuietly(data);
      closeQuietly(output);
      return endOfData;
    }
    closeQuietly(data);
    closeQuietly(output);
    host.ErrorMessage(kWriteOpenFailed);
    return false;
  };

  try {
    for (;;) {
      // 1. Stop request.
      if (host.AbortRequested()) {
        // Moved out before Close, so that if Close throws, fail() does not close the file again.
        auto closing = std::move(data);
        closing->Close();
        return endOfData;
      }
      // 2. The block.
      std::uint8_t block[8];
      data->Read(block);
      // The position just after the block: 9 for a block read at the start of the file.
      const std::int64_t a = Loc(*data);
      // 3. End test.
      if (a + 20 < length) {
        // 4. The first 0x52 of the block.
        int i = 0;
        while (i < 8 && block[i] != 0x52) ++i;
        // Only the first 0x52 counts; a later one in the same block is not tried. With i = 7 the
        // 14 header bytes end at a + 13, which the end test has already placed inside the file.
        if (i < 8) {
          // 5. Header check.
          SeekTo(*data, a - 7 + i);
          std::uint8_t header[14];
          data->Read(header);
          if (std::memcmp(header, "IFF", 3) != 0) {
            // Back to the end of the block, as the header read moved the position.
            SeekTo(*data, a);
          } else if (std::memcmp(header + 7, "WAVEfmt", 7) != 0) {
            // A RIFF header with another tag resumes 3 bytes further on than an ordinary block
            // would.
            SeekTo(*data, a + 3);
          } else {
            // Extraction.
            if (counter >= counterLimit) throw Failure{};
            // Counted before the file is created, so a wave whose file cannot be created still
            // uses up its number.
            ++counter;
            std::string name =
                prefix + engine::FormatWaveNumber(counter) + engine::texts::kExtension;
            std::string path = fs.Join(outDir, name);
            host.SetLabel1(std::to_string(counter) + engine::texts::kStatusSeparator + name);
            const std::int32_t riffSize = LittleEndian32(header + 3);
            const std::int64_t rPosition = a - 8 + i;

            std::vector<std::uint8_t> lead;
            if (options.sink != nullptr) {
              // 15 bytes are the 0x52 and the header; the rest is the body. A riffSize of 36 gives
              // 15 + 29 = 44. The lead is also held to what the file has left from the 0x52 on.
              std::int64_t waveLength = 15 + std::max<std::int64_t>(std::int64_t{riffSize} - 7, 0);
              std::int64_t leadLength = std::min({std::int64_t{engine::WaveRecord::kLeadBytes},
                                                  waveLength, length - (rPosition - 1)});
              std::int64_t resume = Loc(*data);
              lead.resize(static_cast<std::size_t>(leadLength));
              SeekTo(*data, rPosition);
              data->Read(lead);
              // The copy below reads on from the current position, so it must be back at the first
              // body byte.
              SeekTo(*data, resume);
            }

            const std::int64_t n = std::int64_t{riffSize} - 7;
            if (options.output == engine::OutputMode::Write) {
              auto entry = fs.Inspect(path);
              if (entry.kind != files::EntryKind::Missing &&
                  entry.kind != files::EntryKind::Directory) {
                // Removing this entry would remove the file being scanned, so it ends the scan as
                // an access error. A directory of that name is not removed; CreateNew is tried
                // regardless.
                if (fs.SameFile(path, source)) throw Failure{};
                fs.Remove(path);
              }
              region = Region::WriteOpen;
              output = fs.CreateNew(path);
              const std::uint8_t r = 0x52;
              output->Write({&r, 1});
              output->Write(header);
              region = Region::Access;
              if (n > 0) {
                std::int64_t total = 0;
                do {
                  host.DoEvents();
                  total += 30000;
                  // A body of 70000 goes out as 30000, 30000 and 10000. The remainder is never 0
                  // here, since a multiple of 30000 ends with total equal to n. A stop requested
                  // during these steps waits until the wave is complete.
                  std::int64_t chunkLength = total <= n ? 30000 : n % 30000;
                  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkLength), 0);
                  data->Read(chunk);
                  output->Write(chunk);
                } while (total < n);
              }
              auto closing = std::move(output);
              closing->Close();
            } else if (n > 0) {
              // Runs as many events steps as the copy would, so hosts see the same sequence in
              // both modes.
              std::int64_t total = 0;
              do {
                host.DoEvents();
                total += 30000;
              } while (total < n);
              SeekTo(*data, Loc(*data) + n);
            }
            if (options.sink != nullptr) {
              engine::WaveRecord record;
              record.number = static_cast<std::int32_t>(counter);
              record.offset = rPosition - 1;
              record.riffSize = riffSize;
              record.path = path;
              record.lead = lead;
              options.sink->WaveDone(record);
            }
            // Makes the progress step below report at once after a wave.
            countdown = 0;
          }
        }
      } else {
        // The loop does not end here: the progress step still runs, and the abort check of the
        // next pass closes the file. The host must therefore keep the flag.
        host.SetAbortRequested(true);
        endOfData = true;
      }
      // 6. Progress step.
      if (countdown > 0) {
        --countdown;
      } else {
        // 10000 passes go by silently between two reports. The percentage uses the end of the
        // block, even when a wave after it has just been copied.
        countdown = 10000;
        host.SetLabel2(engine::FormatPercentage(a, length));
        host.DoEvents();
      }
    }
  } catch (const files::FileError&) {
    return fail();
  } catch (const Failure&) {
    return fail();
  }
}

}  // namespace

// Model's end-of-data flag is dropped here, so callers learn of a failure only through the host.
void ReferenceExtractWaves(files::FileSystem& fs, const std::string& source,
                           const std::string& outDir, const std::string& prefix,
                           engine::ScanHost& host, const engine::ScanOptions& options) {
  std::int64_t counter = 0;
  Model(fs, source, outDir, prefix, counter, std::numeric_limits<std::int32_t>::max(), host,
        options);
}

bool ReferenceExtractWaves(files::FileSystem& fs, const std::string& source,
                           const std::string& outDir, const std::string& prefix,
                           std::int16_t& waveCount, engine::ScanHost& host,
                           const engine::ScanOptions& options) {
  std::int64_t counter = waveCount;
  // Writes the counter back on every way out, exceptions included. The limit of 32767 given to
  // Model keeps the cast from overflowing: a wave after number 32767 is an access error.
  struct WriteBack {
    std::int64_t& counter;
    std::int16_t& waveCount;
    ~WriteBack() { waveCount = static_cast<std::int16_t>(counter); }
  } writeBack{counter, waveCount};
  return Model(fs, source, outDir, prefix, counter, std::numeric_limits<std::int16_t>::max(), host,
               options);
}

}  // namespace tavrolin::testing

#include "engine/extract_waves.h"

#include "engine/files_ahead.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "files/unreadable.h"
#include "host_wait.h"
#include "legacy_passes.h"
#include "scan_context.h"
#include "scan_resources.h"
#include "thorough_walk.h"
#include "wave_prewriter.h"
#include "wave_writer.h"

namespace tavrolin::engine {
namespace {

// The work done ahead that a scan of these options may take.
FilesAhead* AheadFor(const ScanOptions& options) {
  if (options.output != OutputMode::Write || options.unreadable != nullptr) return nullptr;
  return options.ahead;
}

// One call: opens the data, runs its rule over it and maps what goes wrong
// to the message the host shows.
class Scan {
 public:
  explicit Scan(const ScanCall& call) : call_(call) {}

  // Returns the end-of-data flag.
  bool Run() {
    call_.host.SetLabel1(texts::kSearching);
    call_.host.DoEvents();
    if (std::optional<FilesAhead::Taken> taken = TakeAhead()) {
      state_.data = std::move(taken->data);
      written_ = std::move(taken->waves);
      found_ = std::move(taken->found);
    } else {
      try {
        state_.data = call_.fs.OpenRead(call_.source);
      } catch (const files::FileError& error) {
        call_.host.ErrorMessage(texts::kOpenFailed);
        NoteCause(error.Path(), error.Reason());
        return false;
      }
    }
    try {
      if (call_.options.unreadable != nullptr) {
        call_.options.unreadable->Begin(call_.source, call_.length);
        state_.data = files::SkippingUnreadable(std::move(state_.data), *call_.options.unreadable);
      }
      RunRule();
      // Waves taken from a file rewritten meanwhile may hold bytes of both.
      if (state_.data->ChangedSinceOpen()) {
        state_.region = Region::Access;
        throw ScanFailure{call_.source, texts::kChangedWhileRead};
      }
      std::unique_ptr<files::RawFile> data = std::move(state_.data);
      data->Close();
      return state_.endOfData;
    } catch (const files::FileError& error) {
      return Fail(error.Path(), error.Reason());
    } catch (const ScanFailure& failure) {
      return Fail(failure.path, failure.reason);
    } catch (const StoppedWhileWaiting&) {
      return StopWhileWaiting();
    } catch (const ExistingKept& kept) {
      CloseQuietly(state_.data);
      call_.host.ErrorMessage(kept.path + texts::kExistingKept);
      return false;
    }
  }

 private:
  // What the run did ahead for this data file, where it does anything.
  std::optional<FilesAhead::Taken> TakeAhead() const {
    FilesAhead* ahead = AheadFor(call_.options);
    if (ahead == nullptr) return std::nullopt;
    return ahead->Take(call_.source, call_.length);
  }

  // The resources end, their threads joined, before the data file is closed.
  void RunRule() {
    ScanResources resources(call_, state_, std::move(written_), std::move(found_));
    WaveWriter writer(call_, state_, resources);
    if (call_.options.rule == ScanRule::Thorough) {
      ThoroughWalk(call_, state_, resources, writer).Run();
    } else {
      LegacyPasses(call_, state_, resources, writer).Run();
      if (call_.options.tally != nullptr) {
        if (!state_.endOfData || !resources.FinishTally()) ++call_.options.tally->uncounted;
      }
    }
  }

  // path and reason: what lay behind the failure, for the failure notes.
  // Each region ends in the legacy program's order, which users see: the
  // access message stands while the data and the half-written output are
  // still open (on Windows, held against other programs) and they close once
  // it is answered; the write-open message comes only after both are closed.
  // ExtractWaves.FailureRegions pins both orders.
  bool Fail(const std::string& path, const std::string& reason) {
    if (state_.region == Region::Access) {
      call_.host.ErrorMessage(texts::kAccessError);
      NoteCause(path, reason);
      CloseQuietly(state_.data);
      CloseQuietly(state_.output);
      return state_.endOfData;
    }
    CloseQuietly(state_.data);
    CloseQuietly(state_.output);
    call_.host.ErrorMessage(texts::kWriteOpenFailed);
    NoteCause(path, reason);
    return false;
  }

  // A stop that came while the medium held the scan up: it ends as a stop
  // does, and the wave being written keeps the bytes read so far.
  bool StopWhileWaiting() {
    const bool incomplete = state_.output != nullptr;
    CloseQuietly(state_.output);
    CloseQuietly(state_.data);
    if (incomplete && call_.options.sink != nullptr) {
      call_.options.sink->WaveLeftIncomplete(state_.outputPath);
    }
    return false;
  }

  void NoteCause(const std::string& path, const std::string& reason) const {
    if (call_.options.failureNotes != nullptr && !reason.empty()) {
      call_.options.failureNotes->FailureCause(path, reason);
    }
  }

  static void CloseQuietly(std::unique_ptr<files::RawFile>& file) {
    std::unique_ptr<files::RawFile> closing = std::move(file);
    if (!closing) return;
    try {
      closing->Close();
    } catch (const files::FileError&) {
      // Already failing; the first message stands.
    }
  }

  const ScanCall& call_;
  ScanState state_;
  std::optional<std::vector<WrittenWave>> written_;  // the waves written ahead, if any
  std::optional<std::vector<Candidate>> found_;      // its candidates, found ahead
};

bool RunScan(files::FileSystem& fs, const std::string& source, const std::string& outDir,
             const std::string& prefix, WaveCounter& counter, ScanHost& host,
             const ScanOptions& options) {
  FilesAhead* ahead = AheadFor(options);
  std::int64_t length = ahead != nullptr ? ahead->LengthAhead(source) : -1;
  if (length < 0) length = fs.Length(source);
  const ScanCall call{fs, source, outDir, prefix, counter, host, options, length};
  return Scan(call).Run();
}

}  // namespace

void ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, ScanHost& host, const ScanOptions& options) {
  WaveCounter counter(options.searchNumberBefore, std::numeric_limits<std::int32_t>::max(),
                      nullptr);
  RunScan(fs, source, outDir, prefix, counter, host, options);
}

bool ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, std::int16_t& waveCount, ScanHost& host,
                  const ScanOptions& options) {
  WaveCounter counter(waveCount, std::numeric_limits<std::int16_t>::max(), &waveCount);
  return RunScan(fs, source, outDir, prefix, counter, host, options);
}

}  // namespace tavrolin::engine

#include "engine/extract_waves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/legacy_rule.h"
#include "engine/scan_format.h"
#include "engine/wave_header.h"
#include "engine/wave_walk.h"
#include "tag_finder.h"
#include "wave_prewriter.h"

namespace tavrolin::engine {
namespace {

constexpr std::uint8_t kStartByte = 0x52;  // 'R'
constexpr std::int64_t kBlockSize = 8;
constexpr std::int64_t kEndMargin = 20;
constexpr std::int64_t kCopyChunk = 30000;
constexpr std::int32_t kRefreshInterval = 10000;
// A block's pass goes on only while a + 20 < L, a being the 1-based position
// after the block: the block and 22 more bytes must lie inside the data.
constexpr std::int64_t kBytesNeededFromBlock = kBlockSize + kEndMargin + 2;
// 1-based position after a block = its 0-based start + this.
constexpr std::int64_t kAfterBlock = kBlockSize + 1;
// After "IFF" without "WAVEfmt" the next block starts 3 bytes beyond this one.
constexpr std::int64_t kResumeAfterTagMiss = kBlockSize + 3;
constexpr std::size_t kWaveStart = 1 + WaveHeader::kSize;  // 'R' and the header

// The wave counter of one call: the search run's private one or the batch
// run's WaveCount, which is written back as soon as it is raised.
class WaveCounter {
 public:
  WaveCounter(std::int64_t value, std::int64_t limit, std::int16_t* hostCount)
      : value_(value), limit_(limit), hostCount_(hostCount) {}

  // False when the counter would leave its range.
  bool Raise() {
    if (value_ >= limit_) return false;
    ++value_;
    if (hostCount_ != nullptr) *hostCount_ = static_cast<std::int16_t>(value_);
    return true;
  }
  std::int64_t Value() const { return value_; }

 private:
  std::int64_t value_;
  std::int64_t limit_;
  std::int16_t* hostCount_;
};

// A failure the scan itself detects (a counter out of range, an output path
// naming the data file); it ends the call like a failed file operation.
struct ScanFailure {
  std::string path;
  std::string reason;  // empty: no file to name
};

// Clobber::Keep met something at an output name; nothing of it was touched.
struct ExistingKept {
  std::string path;
};

enum class Region { Access, WriteOpen };

// The data file as a chunk walk reads it, cut at length.
class WindowBytes final : public ByteSource {
 public:
  WindowBytes(DataWindow& window, std::int64_t length, std::int64_t fileLength)
      : window_(window), length_(length), fileLength_(fileLength) {}

  std::int64_t Length() const override { return length_; }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    return window_.At(offset, count);
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    // Placeholder sizes ask again and again from nearby offsets: no tag lies
    // in [lastFrom_, lastAnswer_), so one search serves them all.
    if (from >= lastFrom_ && from <= lastAnswer_) return lastAnswer_;
    TagFinder finder(window_, fileLength_, from);
    const std::int64_t tag = finder.Next(length_);
    lastFrom_ = from;
    lastAnswer_ = tag < 0 ? length_ : tag;
    return lastAnswer_;
  }

 private:
  DataWindow& window_;
  std::int64_t length_;
  std::int64_t fileLength_;
  std::int64_t lastFrom_ = 1;
  std::int64_t lastAnswer_ = 0;
};

// The data file as a chunk walk reads it, with the tag and the bytes the
// search kept after it served from the candidate: the walk of a false start rarely needs
// more, and the data there is no longer in the cache.
class KeptBytes final : public ByteSource {
 public:
  KeptBytes(WindowBytes& bytes, const Candidate& found) : bytes_(bytes), offset_(found.offset) {
    const Tag& tag = kFamilyTags.at(found.tag);
    std::copy(tag.begin(), tag.end(), kept_.begin());
    std::copy(found.after.begin(), found.after.end(), kept_.begin() + 4);
  }

  std::int64_t Length() const override { return bytes_.Length(); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    const std::int64_t from = offset - offset_;
    if (from >= 0 && from + static_cast<std::int64_t>(count) <= std::ssize(kept_)) {
      return {kept_.data() + from, count};
    }
    return bytes_.At(offset, count);
  }
  std::int64_t NextFamilyTag(std::int64_t from) override { return bytes_.NextFamilyTag(from); }

 private:
  WindowBytes& bytes_;
  std::int64_t offset_;
  std::array<std::uint8_t, 4 + Candidate::kAfterBytes> kept_{};
};

// The thorough scan refreshes its percentage as often as the legacy one does:
// every 10001 blocks of 8 bytes.
constexpr std::int64_t kThoroughRefreshBytes = (kRefreshInterval + 1) * kBlockSize;
constexpr std::int64_t kChunkHeaderBytes = 8;

// Gathered body bytes per write: whole chunks, about a mebibyte.
constexpr std::size_t kCopyBatch = 34 * static_cast<std::size_t>(kCopyChunk);

class Scan {
 public:
  Scan(files::FileSystem& fs, const std::string& source, const std::string& outDir,
       const std::string& prefix, WaveCounter& counter, ScanHost& host, const ScanOptions& options)
      : fs_(fs),
        source_(source),
        outDir_(outDir),
        prefix_(prefix),
        counter_(counter),
        host_(host),
        options_(options) {}

  // Returns the end-of-data flag.
  bool Run() {
    length_ = fs_.Length(source_);
    host_.SetLabel1(texts::kSearching);
    host_.DoEvents();
    try {
      data_ = fs_.OpenRead(source_);
    } catch (const files::FileError& error) {
      host_.ErrorMessage(texts::kOpenFailed);
      NoteCause(error.Path(), error.Reason());
      return false;
    }
    try {
      if (options_.rule == ScanRule::Thorough) {
        RunThorough();
      } else {
        RunPasses();
      }
      std::unique_ptr<files::RawFile> data = std::move(data_);
      data->Close();
      return endOfData_;
    } catch (const files::FileError& error) {
      return Fail(error.Path(), error.Reason());
    } catch (const ScanFailure& failure) {
      return Fail(failure.path, failure.reason);
    } catch (const ExistingKept& kept) {
      CloseQuietly(data_);
      host_.ErrorMessage(kept.path + texts::kExistingKept);
      return false;
    }
  }

 private:
  void RunPasses() {
    DataWindow window(*data_, length_, options_.readChunkBytes,
                      std::max<std::size_t>(kCopyChunk, WaveRecord::kLeadBytes));
    // A mapped file is searched for "RIFF" ahead of the passes, by workers
    // where there are threads to spare; a file read in chunks is walked pass
    // by pass, so that it is read once, in order.
    std::optional<CandidateFinder> finder;
    // Declared after the finder, so that its threads end first.
    std::optional<WavePrewriter> prewriter;
    if (auto mapped = window.Mapped(0, static_cast<std::size_t>(length_)); !mapped.empty()) {
      FinderOptions finderOptions;
      // The details look for the first wave hidden in each wave's extent
      // among the same candidates, so they need every tag of the family;
      // the passes take only "RIFF" (index 0).
      finderOptions.tags =
          options_.details ? FamilyTags() : std::vector<Tag>{Tag{kStartByte, 'I', 'F', 'F'}};
      finderOptions.markByte = kStartByte;
      const int threads = options_.threads > 0 ? options_.threads : DefaultSearchThreads();
      finderOptions.workers = threads > 1 ? threads : 0;
      finderOptions.windowBytes = options_.searchWindowBytes;
      finder.emplace(mapped, std::move(finderOptions));
      finder_ = &*finder;
      StartPrewriter(prewriter, mapped, threads);
    }
    if (options_.details) AnnounceData(window);
    bool hostCalled = true;
    for (;;) {
      // The flag changes only inside the host's calls, so it needs reading
      // only at the top of a pass that follows one.
      if (hostCalled && host_.AbortRequested()) return;
      if (finder) {
        RunPassesToCandidate(*finder);
      } else {
        RunQuietPasses(window);
      }
      hostCalled = RunPass(window);
    }
  }

  // Waves are written ahead of the scan where there are threads to spare.
  void StartPrewriter(std::optional<WavePrewriter>& prewriter, std::span<const std::uint8_t> mapped,
                      int threads) {
    if (options_.output != OutputMode::Write || threads <= 1) return;
    // Where the folder's file system has no unnamed files, nothing can be.
    if (fs_.CreateUnnamed(outDir_) == nullptr) return;
    // Measured on 8 threads: more writers than 4 gain nothing, and the
    // planner keeps ahead of them with two threads searching for it.
    PrewriterOptions writing;
    writing.rule = options_.rule;
    writing.writers = std::clamp(threads / 2, 1, 4);
    writing.searchWorkers = threads >= 4 ? 2 : 0;
    writing.searchWindowBytes = options_.searchWindowBytes;
    prewriter.emplace(mapped, fs_, outDir_, writing);
    prewriter_ = &*prewriter;
  }

  // The passes that call no host, worked out from where the next "RIFF"
  // stands: every block before its block moves on by 8, as does its own
  // block when an earlier 0x52 hides it; a tag other than "WAVEfmt" moves
  // on by 11. Stops where a pass needs more: a wave, a refresh or the end.
  void RunPassesToCandidate(CandidateFinder& finder) {
    const std::int64_t lastExamined = length_ - kBytesNeededFromBlock;  // last block start
    while (countdown_ > 0 && position_ <= lastExamined) {
      if (next_ == nullptr || next_->offset < position_ || next_->tag != 0) {
        next_ = finder.Next(position_);
        while (next_ != nullptr && next_->tag != 0) next_ = finder.Next(next_->offset + 1);
      }
      const std::int64_t toEnd = (lastExamined - position_) / kBlockSize + 1;
      const std::int64_t before = next_ ? (next_->offset - position_) / kBlockSize : toEnd;
      const std::int64_t quiet = std::min({before, toEnd, std::int64_t{countdown_}});
      position_ += quiet * kBlockSize;
      countdown_ -= static_cast<std::int32_t>(quiet);
      if (quiet < before || countdown_ == 0 || position_ > lastExamined) return;
      // The candidate's own block.
      const std::int64_t index = next_->offset - position_;
      const unsigned earlier = next_->marksBefore & ((1u << index) - 1);
      if (earlier != 0) {
        position_ += kBlockSize;
      } else if (std::memcmp(next_->after.data() + 4, "WAVEfmt", 7) != 0) {
        position_ += kResumeAfterTagMiss;
      } else {
        return;  // a wave
      }
      --countdown_;
    }
  }

  // Every RIFF-family tag is a candidate, judged by its own chunks; the host
  // sees the calls of the legacy scan: a refresh every so often and after each
  // wave, the stop flag read after each of them.
  void RunThorough() {
    DataWindow window(*data_, length_, options_.readChunkBytes,
                      std::max<std::size_t>(kCopyChunk, WaveRecord::kLeadBytes));
    AnnounceData(window);
    WindowBytes bytes(window, length_, length_);
    // A mapped file shares the finder of the legacy scan, searching ahead on
    // workers; a file read in chunks is searched as it is read, in order.
    std::unique_ptr<CandidateSource> source;
    // Declared after the source, so that its threads end first.
    std::optional<WavePrewriter> prewriter;
    if (auto mapped = window.Mapped(0, static_cast<std::size_t>(length_)); !mapped.empty()) {
      const int threads = options_.threads > 0 ? options_.threads : DefaultSearchThreads();
      source = std::make_unique<FinderSource>(mapped, threads > 1 ? threads : 0,
                                              options_.searchWindowBytes);
      StartPrewriter(prewriter, mapped, threads);
    } else {
      source = std::make_unique<TagFinder>(window, length_);
    }
    LegacyRule legacy(length_);
    // Every tag starts below this: it needs 4 bytes.
    const std::int64_t tagStarts = std::max<std::int64_t>(length_ - 3, 0);
    std::vector<OpenExtent> open;  // in order of start
    std::int64_t refreshAt = 0;
    std::int64_t position = 0;
    bool hostCalled = true;
    for (;;) {
      if (hostCalled && host_.AbortRequested()) return;
      hostCalled = false;
      if (position >= refreshAt) {
        // Bytes that failed to read stand as zeros: nothing the host hears
        // may rest on them.
        window.Check(position);
        if (prewriter_ != nullptr) prewriter_->Reached(position);
        host_.SetLabel2(FormatPercentage(position, length_));
        host_.DoEvents();
        hostCalled = true;
        refreshAt = position + kThoroughRefreshBytes;
        continue;
      }
      const std::int64_t limit = std::min(refreshAt, tagStarts);
      const std::int64_t start = source->Next(limit);
      if (start < 0) {
        if (limit < tagStarts) {
          position = limit;
          continue;
        }
        window.Check(length_);
        window.CheckLength();
        host_.SetAbortRequested(true);
        endOfData_ = true;
        host_.SetLabel2(FormatPercentage(length_, length_));
        host_.DoEvents();
        hostCalled = true;
        continue;
      }
      position = start;
      LegacyMiss miss = LegacyMiss::OtherFamily;
      const Candidate* found = source->Found();
      if (found != nullptr) {
        // Most candidates of dense data are no wave: decided from the bytes
        // the search kept, without touching the data.
        if (found->tag == 0) miss = legacy.Consider(start, found->marksBefore, found->after.data());
        const std::uint8_t* form = found->after.data() + 4;
        if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) continue;
        // The false headers of dense data mostly end here, as their walk would.
        if (FirstChunkRulesOut(*found, length_)) continue;
      } else {
        WaveFamily family{};
        FamilyOfTag(window.At(start, 4), family);
        if (family == WaveFamily::Riff) miss = legacy.Consider(bytes, start);
      }
      WaveWalk walk;
      if (found != nullptr) {
        KeptBytes kept(bytes, *found);
        walk = WalkWave(kept, start);
      } else {
        walk = WalkWave(bytes, start);
      }
      if (!walk.wave) continue;
      // The walk reads a chunk header past the extent at most, the legacy
      // rule the 15 bytes of a header.
      window.Check(std::min(
          length_, std::max(walk.extentEnd, start + static_cast<std::int64_t>(kWaveStart)) +
                       kChunkHeaderBytes));
      if (walk.form == FormType::Xwma && miss == LegacyMiss::ChunksBeforeFmt) {
        miss = LegacyMiss::XwmaForm;
      }
      while (!open.empty() && open.back().end <= start) open.pop_back();
      const std::int32_t overlaps = open.empty() ? 0 : open.back().number;
      const std::int32_t number = ExtractWhole(window, start, walk, miss, overlaps);
      open.push_back({std::min(walk.extentEnd, length_), number});
      hostCalled = true;
      refreshAt = 0;  // the legacy scan refreshes right after each wave too
    }
  }

  void AnnounceData(DataWindow& window) {
    if (options_.sink == nullptr) return;
    const auto probe = static_cast<std::size_t>(
        std::min(static_cast<std::int64_t>(kFileSystemProbeBytes), length_));
    options_.sink->DataStarted(source_, length_, DetectFileSystemImage(window.At(0, probe)));
  }

  struct OpenExtent {
    std::int64_t end;
    std::int32_t number;
  };

  // Writes the wave at start as its walk has it, the data file's bytes only.
  std::int32_t ExtractWhole(DataWindow& window, std::int64_t start, const WaveWalk& walk,
                            LegacyMiss miss, std::int32_t overlaps) {
    if (!counter_.Raise()) throw ScanFailure{};
    const std::int64_t number = counter_.Value();
    std::string name = prefix_ + FormatWaveNumber(number) +
                       (walk.form == FormType::Xwma ? texts::kXwmaExtension : texts::kExtension);
    std::string path = fs_.Join(outDir_, name);
    host_.SetLabel1(std::to_string(number) + texts::kStatusSeparator + name);
    const std::int64_t count = std::min(walk.extentEnd, length_) - start;

    WaveRecord record;
    std::array<std::uint8_t, WaveRecord::kLeadBytes> lead{};
    if (options_.sink != nullptr) {
      auto bytes = window.At(start, static_cast<std::size_t>(std::min(
                                        static_cast<std::int64_t>(WaveRecord::kLeadBytes), count)));
      std::copy(bytes.begin(), bytes.end(), lead.begin());
      record.number = static_cast<std::int32_t>(number);
      record.offset = start;
      record.riffSize = static_cast<std::int32_t>(walk.declaredSize);
      record.path = path;
      record.source = source_;
      record.rule = options_.rule;
      record.lead = std::span<const std::uint8_t>(lead.data(), bytes.size());
      record.walk = walk;
      record.outputBytes = count;
      record.overlapsWave = overlaps;
      record.legacy = miss;
    }

    if (options_.output == OutputMode::Write) {
      const bool prewritten = OpenOutput(window, start, start + count, path);
      region_ = Region::Access;
      if (prewritten) {
        PrewrittenSteps(window, start, count);
      } else {
        CopyBody(window, start, count);
      }
      std::unique_ptr<files::RawFile> output = std::move(output_);
      output->Close();
    } else {
      for (std::int64_t copied = 0; copied < count; copied += kCopyChunk) host_.DoEvents();
    }
    if (options_.sink != nullptr) {
      window.Check(start + static_cast<std::int64_t>(record.lead.size()));
      options_.sink->WaveDone(record);
    }
    return static_cast<std::int32_t>(number);
  }

  // The legacy wave's chunks, its padding, and the first wave hidden in it.
  void AddDetails(DataWindow& window, std::int64_t start, std::int32_t riffSize,
                  WaveRecord& record) {
    const std::int64_t end = start + WaveFileSize(riffSize);
    const std::int64_t inside = std::min(end, length_);
    WindowBytes wave(window, inside, length_);
    record.walk = WalkWave(wave, start);
    record.outputBytes = WaveFileSize(riffSize);
    record.paddedBytes = std::max<std::int64_t>(end - length_, 0);
    WindowBytes all(window, length_, length_);
    if (finder_ != nullptr) {
      // The passes go on at the extent's end at the earliest, so the
      // candidates before it are theirs to take; the first one past it
      // stays for the passes.
      const Candidate* tag = finder_->Next(start + 1);
      while (tag != nullptr && tag->offset < inside && !WalkWave(all, tag->offset).wave) {
        tag = finder_->Next(tag->offset + 1);
      }
      if (tag != nullptr && tag->offset < inside) {
        record.hiddenStart = tag->offset;
        tag = nullptr;
      }
      next_ = tag;
      return;
    }
    TagFinder finder(window, length_, start + 1);
    for (std::int64_t tag = finder.Next(inside); tag >= 0; tag = finder.Next(inside)) {
      if (WalkWave(all, tag).wave) {
        record.hiddenStart = tag;
        break;
      }
    }
  }

  // Runs, without leaving the data at hand, the passes that call no host:
  // those whose block holds no 0x52 or whose first 0x52 starts no wave, while
  // the countdown is above 0 and before the end. Stops at the first pass
  // that needs more: a wave, a refresh, the end, or bytes not at hand.
  void RunQuietPasses(DataWindow& window) {
    const std::int64_t lastExamined = length_ - kBytesNeededFromBlock;  // last block start
    while (countdown_ > 0 && position_ <= lastExamined) {
      // A block and a header behind its last byte: all a quiet pass can look at.
      constexpr std::int64_t kPassBytes = kBlockSize + static_cast<std::int64_t>(WaveHeader::kSize);
      auto view = window.From(position_, static_cast<std::size_t>(kPassBytes));
      const std::uint8_t* data = view.data();
      const std::int64_t last =
          std::min(static_cast<std::int64_t>(view.size()) - kPassBytes, lastExamined - position_);
      std::int64_t at = 0;  // the current block, from position_
      std::int64_t countdown = countdown_;
      bool wave = false;
      while (countdown > 0 && at <= last) {
        std::uint64_t marks = StartByteMarks(data + at);
        if (marks == 0) {
          // Blocks without 0x52 often come in runs: let memchr find the next one.
          std::int64_t blocks = std::min(countdown, (last - at) / kBlockSize + 1);
          const void* hit =
              std::memchr(data + at, kStartByte, static_cast<std::size_t>(blocks * kBlockSize));
          std::int64_t skipped =
              hit == nullptr ? blocks
                             : (static_cast<const std::uint8_t*>(hit) - (data + at)) / kBlockSize;
          at += skipped * kBlockSize;
          countdown -= skipped;
          continue;
        }
        const std::uint8_t* start = data + at + std::countr_zero(marks) / 8;
        if (start[1] != 'I' || start[2] != 'F' || start[3] != 'F') {
          at += kBlockSize;
        } else if (std::memcmp(start + 8, "WAVEfmt", 7) != 0) {
          at += kResumeAfterTagMiss;
        } else {
          wave = true;
          break;
        }
        --countdown;
      }
      position_ += at;
      countdown_ = static_cast<std::int32_t>(countdown);
      if (wave || at == 0) return;
    }
  }

  // One high bit in each byte of the block that is 0x52; the lowest one is
  // exact (a borrow can only mark bytes above a true match).
  static std::uint64_t StartByteMarks(const std::uint8_t* block) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, block, sizeof word);
    } else {
      for (int i = 7; i >= 0; --i) word = word << 8 | block[i];
    }
    std::uint64_t matches = word ^ (kOnes * kStartByte);
    return (matches - kOnes) & ~matches & (kOnes << 7);
  }

  // One pass over the block at position_, as the pass rule has it. Returns
  // whether the host was called.
  bool RunPass(DataWindow& window) {
    // Bytes that failed to read stand as zeros: nothing the host hears may
    // rest on them, nor on bytes another program cut off.
    window.Check(position_ + kBlockSize + static_cast<std::int64_t>(WaveHeader::kSize));
    bool hostCalled = false;
    const std::int64_t a = position_ + kAfterBlock;
    if (a + kEndMargin < length_) {
      auto block = window.At(position_, kBlockSize);
      const void* hit = std::memchr(block.data(), kStartByte, block.size());
      if (hit == nullptr) {
        position_ += kBlockSize;
      } else {
        std::int64_t start = position_ + (static_cast<const std::uint8_t*>(hit) - block.data());
        auto header =
            WaveHeader::Parse(window.At(start + 1, WaveHeader::kSize).first<WaveHeader::kSize>());
        if (!header.HasIffTag()) {
          position_ += kBlockSize;
        } else if (!header.HasWaveFmtTag()) {
          position_ += kResumeAfterTagMiss;
        } else {
          Extract(window, start, header);
          hostCalled = true;
          countdown_ = 0;
        }
      }
    } else {
      window.Check(length_);
      window.CheckLength();
      host_.SetAbortRequested(true);
      endOfData_ = true;
      hostCalled = true;
    }
    if (countdown_ > 0) {
      --countdown_;
    } else {
      countdown_ = kRefreshInterval;
      if (prewriter_ != nullptr) prewriter_->Reached(position_);
      host_.SetLabel2(FormatPercentage(a, length_));
      host_.DoEvents();
      hostCalled = true;
    }
    return hostCalled;
  }

  // Copies the wave whose 'R' is at start; the header follows it.
  void Extract(DataWindow& window, std::int64_t start, const WaveHeader& header) {
    const std::int64_t bodyStart = start + static_cast<std::int64_t>(kWaveStart);
    window.Check(bodyStart);
    if (!counter_.Raise()) throw ScanFailure{};  // no file to name
    std::int64_t number = counter_.Value();
    std::string name = prefix_ + FormatWaveNumber(number) + texts::kExtension;
    std::string path = fs_.Join(outDir_, name);
    host_.SetLabel1(std::to_string(number) + texts::kStatusSeparator + name);

    const std::int64_t bodyLength = WaveBodyLength(header.RiffSize);

    WaveRecord record;
    std::array<std::uint8_t, WaveRecord::kLeadBytes> lead{};
    if (options_.sink != nullptr) {
      std::int64_t leadLength =
          std::min({static_cast<std::int64_t>(WaveRecord::kLeadBytes),
                    static_cast<std::int64_t>(kWaveStart) + bodyLength, length_ - start});
      auto bytes = window.At(start, static_cast<std::size_t>(leadLength));
      std::copy(bytes.begin(), bytes.end(), lead.begin());
      record.number = static_cast<std::int32_t>(number);
      record.offset = start;
      record.riffSize = header.RiffSize;
      record.path = path;
      record.source = source_;
      record.rule = options_.rule;
      record.lead = std::span<const std::uint8_t>(lead.data(), bytes.size());
      if (options_.details) AddDetails(window, start, header.RiffSize, record);
    }

    if (options_.output == OutputMode::Write) {
      const bool prewritten = OpenOutput(window, start, bodyStart + bodyLength, path);
      if (prewritten) {
        region_ = Region::Access;
        PrewrittenSteps(window, bodyStart, bodyLength);
      } else {
        const std::uint8_t startByte = kStartByte;
        output_->Write({&startByte, 1});
        auto headerBytes = header.Serialize();
        output_->Write(headerBytes);
        region_ = Region::Access;
        CopyBody(window, bodyStart, bodyLength);
      }
      std::unique_ptr<files::RawFile> output = std::move(output_);
      output->Close();
    } else {
      for (std::int64_t copied = 0; copied < bodyLength; copied += kCopyChunk) host_.DoEvents();
    }
    position_ = bodyStart + bodyLength;
    if (options_.sink != nullptr) {
      window.Check(start + static_cast<std::int64_t>(record.lead.size()));
      options_.sink->WaveDone(record);
    }
  }

  // Opens output_ at path for the data's bytes [start, end), in the write-open
  // region: the file written ahead, given its name, when there is one (true),
  // else a new one to be written here.
  bool OpenOutput(DataWindow& window, std::int64_t start, std::int64_t end,
                  const std::string& path) {
    std::unique_ptr<files::RawFile> written = TakePrewritten(window, start, end);
    ReplaceExisting(path);
    region_ = Region::WriteOpen;
    const bool prewritten = written != nullptr && Publish(*written, path);
    output_ = prewritten ? std::move(written) : fs_.CreateNew(path);
    // A file written ahead is whole once it has its name: nothing of it is
    // left incomplete by a stop.
    if (options_.sink != nullptr && !prewritten) options_.sink->WaveOpened(path);
    return prewritten;
  }

  // The file of the data's bytes [start, end) as written ahead, when there is
  // one and the data it came from is intact; null when it is to be written here.
  std::unique_ptr<files::RawFile> TakePrewritten(DataWindow& window, std::int64_t start,
                                                 std::int64_t end) {
    if (prewriter_ == nullptr) return nullptr;
    if (!prewriter_->Covers(start, end - start)) {
      prewriter_->WriteHere(start);
      return nullptr;
    }
    std::unique_ptr<files::RawFile> written = prewriter_->Take(start, end - start);
    if (written == nullptr) return nullptr;
    try {
      window.Check(end);
      window.CheckLength(end);
    } catch (const files::FileError&) {
      // The copy here meets the failure where it always has.
      prewriter_->Stop();
      return nullptr;
    }
    return written;
  }

  // For bytes written ahead, what CopyBody does but the writing: the events
  // steps, and the check that no byte of them failed to read meanwhile.
  void PrewrittenSteps(DataWindow& window, std::int64_t from, std::int64_t count) {
    for (std::int64_t copied = 0; copied < count; copied += kCopyChunk) host_.DoEvents();
    window.Check(from + count);
    window.CheckLength(from + count);
  }

  // False when the name cannot be given: creating the file by name then
  // tells what stands in the way, as it always has.
  bool Publish(files::RawFile& written, const std::string& path) {
    try {
      written.Publish(path);
      return true;
    } catch (const files::FileError&) {
      prewriter_->Stop();
      return false;
    }
  }

  // An older file of the name goes first, so the new one is created afresh;
  // a folder of the name is left alone (creating the file then fails).
  void ReplaceExisting(const std::string& path) {
    files::EntryInfo entry = fs_.Inspect(path);
    // Creating the file afresh fails on anything that appears there later.
    if (options_.clobber == Clobber::Keep && entry.kind != files::EntryKind::Missing) {
      throw ExistingKept{path};
    }
    if (entry.kind == files::EntryKind::Missing || entry.kind == files::EntryKind::Directory) {
      return;
    }
    // Never delete the data file.
    if (fs_.SameFile(path, source_)) throw ScanFailure{path, "is the data file being scanned"};
    fs_.Remove(path);
  }

  // The body in chunks of 30000 bytes, an events step before each one. Where
  // the output favours large writes, the chunks' bytes are gathered in one
  // buffer and written together: the events steps are what a user sees.
  void CopyBody(DataWindow& window, std::int64_t bodyStart, std::int64_t bodyLength) {
    const bool gather = output_->FavoursLargeWrites();
    Gathered gathered{bodyStart, 0};
    std::int64_t copied = 0;
    while (copied < bodyLength) {
      host_.DoEvents();
      auto chunk = static_cast<std::size_t>(std::min(kCopyChunk, bodyLength - copied));
      const std::int64_t from = bodyStart + copied;
      if (gather && from + static_cast<std::int64_t>(chunk) <= length_) {
        if (gathered.count + chunk > kCopyBatch) WriteGathered(gathered, window);
        if (gathered.count == 0) gathered.from = from;
        gathered.count += chunk;
      } else {
        // Also the chunk that runs past the end, zero-padded by the window.
        WriteGathered(gathered, window);
        WriteChecked(window, from, window.At(from, chunk));
      }
      copied += static_cast<std::int64_t>(chunk);
    }
    WriteGathered(gathered, window);
  }

  // Data bytes of chunks already announced but not yet written.
  struct Gathered {
    std::int64_t from = 0;
    std::size_t count = 0;
  };

  void WriteGathered(Gathered& gathered, DataWindow& window) {
    if (gathered.count == 0) return;
    // Straight from the mapping saves copying the bytes twice.
    std::span<const std::uint8_t> bytes = window.Mapped(gathered.from, gathered.count);
    if (bytes.empty()) {
      if (copyBuffer_.empty()) copyBuffer_.resize(kCopyBatch);
      std::span<std::uint8_t> buffer(copyBuffer_.data(), gathered.count);
      window.ReadInto(gathered.from, buffer);
      bytes = buffer;
    }
    WriteChecked(window, gathered.from, bytes);
    gathered.count = 0;
  }

  // Before: bytes that failed to read earlier are not written, nor those of
  // a data file cut short since (a mapping may show them as zeros without a
  // fault). After: nor are those that failed in another thread while they
  // were written.
  void WriteChecked(DataWindow& window, std::int64_t from, std::span<const std::uint8_t> bytes) {
    const std::int64_t end = from + static_cast<std::int64_t>(bytes.size());
    window.Check(end);
    window.CheckLength(end);
    output_->Write(bytes);
    window.Check(end);
  }

  // path and reason: what lay behind the failure, for the failure notes.
  bool Fail(const std::string& path, const std::string& reason) {
    if (region_ == Region::Access) {
      host_.ErrorMessage(texts::kAccessError);
      NoteCause(path, reason);
      CloseQuietly(data_);
      CloseQuietly(output_);
      return endOfData_;
    }
    CloseQuietly(data_);
    CloseQuietly(output_);
    host_.ErrorMessage(texts::kWriteOpenFailed);
    NoteCause(path, reason);
    return false;
  }

  void NoteCause(const std::string& path, const std::string& reason) const {
    if (options_.failureNotes != nullptr && !reason.empty()) {
      options_.failureNotes->FailureCause(path, reason);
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

  files::FileSystem& fs_;
  const std::string& source_;
  const std::string& outDir_;
  const std::string& prefix_;
  WaveCounter& counter_;
  ScanHost& host_;
  const ScanOptions& options_;

  std::int64_t length_ = 0;
  std::unique_ptr<files::RawFile> data_;
  std::unique_ptr<files::RawFile> output_;
  std::int64_t position_ = 0;  // 0-based start of the next block
  std::int32_t countdown_ = 0;
  CandidateFinder* finder_ = nullptr;   // over the mapped file, when it is mapped
  WavePrewriter* prewriter_ = nullptr;  // beside the finder, when waves are written
  const Candidate* next_ = nullptr;     // the next "RIFF" not yet passed; the finder's
  bool endOfData_ = false;
  Region region_ = Region::Access;
  std::vector<std::uint8_t> copyBuffer_;  // one for the whole call
};

}  // namespace

FileSystemImage DetectFileSystemImage(std::span<const std::uint8_t> start) {
  const auto holds = [&start](std::size_t at, std::string_view text) {
    return start.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), start.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The ext2/3/4 superblock sits 1024 bytes in; its magic 56 bytes into it.
  constexpr std::size_t kExtMagic = 1024 + 56;
  if (start.size() >= kExtMagic + 2 && start[kExtMagic] == 0x53 && start[kExtMagic + 1] == 0xEF) {
    return FileSystemImage::Ext;
  }
  if (holds(3, "NTFS    ")) return FileSystemImage::Ntfs;
  constexpr std::size_t kBootSignature = 510;
  const bool bootSector = start.size() >= kBootSignature + 2 && start[kBootSignature] == 0x55 &&
                          start[kBootSignature + 1] == 0xAA;
  if (bootSector && (holds(54, "FAT") || holds(82, "FAT32") || holds(3, "EXFAT   "))) {
    return FileSystemImage::Fat;
  }
  return FileSystemImage::None;
}

void ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, ScanHost& host, const ScanOptions& options) {
  WaveCounter counter(options.searchNumberBefore, std::numeric_limits<std::int32_t>::max(),
                      nullptr);
  Scan(fs, source, outDir, prefix, counter, host, options).Run();
}

bool ExtractWaves(files::FileSystem& fs, const std::string& source, const std::string& outDir,
                  const std::string& prefix, std::int16_t& waveCount, ScanHost& host,
                  const ScanOptions& options) {
  WaveCounter counter(waveCount, std::numeric_limits<std::int16_t>::max(), &waveCount);
  return Scan(fs, source, outDir, prefix, counter, host, options).Run();
}

}  // namespace tavrolin::engine

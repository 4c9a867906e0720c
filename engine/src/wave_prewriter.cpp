#include "wave_prewriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <utility>

#include "candidate_finder.h"
#include "engine/legacy_rule.h"
#include "engine/wave_header.h"
#include "engine/wave_walk.h"
#include "host_wait.h"
#include "tag_finder.h"

namespace tavrolin::engine {
namespace {

// Per write call: large enough to cost little per byte, small enough that a
// cancelled job stops soon.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The mapped data as the thorough walk reads it: zeros past the end.
class MappedBytes final : public ByteSource {
 public:
  explicit MappedBytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::int64_t Length() const override { return static_cast<std::int64_t>(data_.size()); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (offset + static_cast<std::int64_t>(count) <= size) {
      return data_.subspan(static_cast<std::size_t>(offset), count);
    }
    padded_.fill(0);
    if (offset < size) {
      std::copy(data_.begin() + offset, data_.end(), padded_.begin());
    }
    return {padded_.data(), count};
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    // Placeholder sizes ask again and again from nearby offsets: no tag lies
    // in [lastFrom_, lastAnswer_), so one search serves them all.
    if (from >= lastFrom_ && from <= lastAnswer_) return lastAnswer_;
    FinderOptions search;
    search.tags = FamilyTags();
    std::vector<Candidate> found;
    FindTags(data_, from, Length(), search, found, 1);
    lastFrom_ = from;
    lastAnswer_ = found.empty() ? Length() : found.front().offset;
    return lastAnswer_;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::array<std::uint8_t, kMaxRequest> padded_{};
  std::int64_t lastFrom_ = 1;
  std::int64_t lastAnswer_ = 0;
};

std::int32_t RiffSizeAfterTag(const std::uint8_t* after) {
  const auto size =
      static_cast<std::uint32_t>(after[0]) | static_cast<std::uint32_t>(after[1]) << 8 |
      static_cast<std::uint32_t>(after[2]) << 16 | static_cast<std::uint32_t>(after[3]) << 24;
  return static_cast<std::int32_t>(size);
}

}  // namespace

WavePrewriter::WavePrewriter(std::span<const std::uint8_t> data, files::FileSystem& fs,
                             std::string folder, PrewriterOptions options)
    : data_(data), fs_(fs), folder_(std::move(folder)), options_(options) {
  if (options_.threads == nullptr) {
    ownThreads_ = std::make_unique<ScanThreads>(1 + std::max(options_.writers, 1) +
                                                std::max(options_.searchWorkers, 0));
    options_.threads = ownThreads_.get();
  }
  tasks_.emplace(*options_.threads);
  int started = tasks_->Start([this] { Plan(); }) ? 1 : 0;
  for (int i = 0; started > 0 && i < std::max(options_.writers, 1); ++i) {
    if (!tasks_->Start([this] { Write(); })) break;
    ++started;
  }
  // Without a planner and a writer, the scan writes every wave itself.
  if (started < 2) Stop();
}

WavePrewriter::~WavePrewriter() {
  {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    ending_ = true;
    for (const auto& job : jobs_) job->cancelled = true;
  }
  queued_.notify_all();
  moved_.notify_all();
  tasks_->Wait();
  // The files still unnamed go with the jobs, leaving nothing behind.
}

std::unique_ptr<files::RawFile> WavePrewriter::Take(std::int64_t start, std::int64_t size) {
  std::unique_lock lock(mutex_);
  // Waves the scan did not come to (the planner queued one the scan wrote
  // itself meanwhile): their files are of no use.
  while (!jobs_.empty() && jobs_.front()->start < start) {
    Job& job = *jobs_.front();
    job.cancelled = true;
    WaitStepping(
        lock, finished_, options_.wait, [&] { return job.start + job.written.load(); },
        [&] { return job.state != State::Writing; });
    jobs_.pop_front();
  }
  hostAt_ = std::max(hostAt_, start + 1);
  std::unique_ptr<files::RawFile> file;
  if (!jobs_.empty() && jobs_.front()->start == start && jobs_.front()->size == size) {
    Job& job = *jobs_.front();
    WaitStepping(
        lock, finished_, options_.wait, [&] { return job.start + job.written.load(); },
        [&] { return job.state == State::Done || job.state == State::Failed; });
    file = std::move(job.file);
    jobs_.pop_front();
  }
  if (file == nullptr) {
    // The scan writes this one itself: what is written ahead gives its space
    // back first.
    if (!jobs_.empty()) {
      DropAll(lock);
      stopped_ = true;
    }
    paused_ = true;
  }
  const bool wake = planning_;
  lock.unlock();
  if (wake) moved_.notify_one();  // the planner may queue more
  return file;
}

void WavePrewriter::WriteHere(std::int64_t start) {
  {
    std::unique_lock lock(mutex_);
    DropAll(lock);
    hostAt_ = std::max(hostAt_, start + 1);
    paused_ = true;
  }
}

void WavePrewriter::Reached(std::int64_t position) {
  {
    std::lock_guard lock(mutex_);
    if (!paused_ && position <= hostAt_) return;
    hostAt_ = std::max(hostAt_, position);
    paused_ = false;
    if (!planning_) return;
  }
  moved_.notify_one();
}

void WavePrewriter::Stop() {
  {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    DropAll(lock);
  }
  moved_.notify_one();
}

void WavePrewriter::DropAll(std::unique_lock<std::mutex>& lock) {
  for (const auto& job : jobs_) job->cancelled = true;
  finished_.wait(lock, [&] {
    return std::none_of(jobs_.begin(), jobs_.end(),
                        [](const auto& job) { return job->state == State::Writing; });
  });
  jobs_.clear();
}

void WavePrewriter::Plan() {
  try {
    if (options_.rule == ScanRule::Thorough) {
      PlanThorough();
    } else {
      PlanLegacy();
    }
  } catch (const std::exception&) {
    // No memory for the search: the scan writes the waves itself.
  }
}

bool WavePrewriter::MayPlan(std::int64_t offset) {
  std::unique_lock lock(mutex_);
  planning_ = true;
  moved_.wait(lock, [&] {
    return stopped_ || (!paused_ && jobs_.size() < options_.aheadWaves &&
                        offset <= hostAt_ + options_.aheadBytes);
  });
  planning_ = false;
  return !stopped_;
}

bool WavePrewriter::Queue(std::int64_t start, std::int64_t size) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (start < hostAt_) return true;  // the scan is past it
    auto job = std::make_unique<Job>();
    job->start = start;
    job->size = size;
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
  return true;
}

FinderOptions WavePrewriter::Search(std::vector<Tag> tags) const {
  FinderOptions search;
  search.tags = std::move(tags);
  search.markByte = legacy::kStartByte;
  search.windowBytes = options_.searchWindowBytes;
  search.workers = options_.searchWorkers;
  search.threads = options_.threads;
  return search;
}

// The next candidate from from on, searched a window at a time and no
// further ahead of the scan than waves are written ahead: a long gap between
// waves is read at the scan's pace, never ahead of it, and a stop is seen
// after a window at most. Null at the end of the data or once stopped.
const Candidate* WavePrewriter::NextPlanned(CandidateFinder& finder, std::int64_t from) {
  const auto size = static_cast<std::int64_t>(data_.size());
  const auto step = static_cast<std::int64_t>(std::max<std::size_t>(options_.searchWindowBytes, 1));
  for (std::int64_t limit = from + step;; limit += step) {
    if (const Candidate* tag = finder.NextBefore(from, std::min(limit, size))) return tag;
    if (limit >= size) return nullptr;
    from = limit;
    if (!MayPlan(from)) return nullptr;
  }
}

void WavePrewriter::PlanLegacy() {
  CandidateFinder finder(data_, Search({kFamilyTags[0]}));
  LegacyRule rule(static_cast<std::int64_t>(data_.size()));
  for (const Candidate* tag = NextPlanned(finder, 0); tag != nullptr;
       tag = NextPlanned(finder, tag->offset + 1)) {
    if (!MayPlan(tag->offset)) return;
    const LegacyMiss miss = rule.Consider(tag->offset, tag->marksBefore, tag->after.data());
    if (miss == LegacyMiss::NearEnd) return;
    if (miss != LegacyMiss::None) continue;
    const std::int64_t size = WaveFileSize(RiffSizeAfterTag(tag->after.data()));
    if (!Covers(tag->offset, size)) continue;  // the scan's to write
    if (!Queue(tag->offset, size)) return;
  }
}

void WavePrewriter::PlanThorough() {
  CandidateFinder finder(data_, Search(FamilyTags()));
  MappedBytes bytes(data_);
  for (const Candidate* tag = NextPlanned(finder, 0); tag != nullptr;
       tag = NextPlanned(finder, tag->offset + 1)) {
    const std::uint8_t* form = tag->after.data() + 4;
    if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) continue;
    if (FirstChunkRulesOut(*tag, static_cast<std::int64_t>(data_.size()))) continue;
    if (!MayPlan(tag->offset)) return;
    const WaveWalk walk = WalkWave(bytes, tag->offset);
    if (!walk.wave) continue;
    const std::int64_t end = std::min(walk.extentEnd, static_cast<std::int64_t>(data_.size()));
    if (!Covers(tag->offset, end - tag->offset)) continue;  // the scan's to write
    if (!Queue(tag->offset, end - tag->offset)) return;
  }
}

void WavePrewriter::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    queued_.wait(lock, [&] {
      if (ending_) return true;
      for (const auto& queued : jobs_) {
        if (queued->state == State::Queued) {
          job = queued.get();
          return true;
        }
      }
      return false;
    });
    if (ending_) return;
    job->state = State::Writing;
    lock.unlock();
    std::unique_ptr<files::RawFile> file;
    const bool written = WriteJob(*job, file);
    if (!written) file.reset();  // unnamed: it leaves nothing behind
    lock.lock();
    job->file = std::move(file);
    job->state = written ? State::Done : State::Failed;
    finished_.notify_all();
  }
}

bool WavePrewriter::WriteJob(Job& job, std::unique_ptr<files::RawFile>& file) {
  try {
    file = fs_.CreateUnnamed(folder_);
    if (file == nullptr) return false;
    for (std::int64_t done = 0; done < job.size;) {
      if (job.cancelled) return false;
      const auto piece =
          static_cast<std::size_t>(std::min<std::int64_t>(job.size - done, kPieceBytes));
      file->Write(data_.subspan(static_cast<std::size_t>(job.start + done), piece));
      done += static_cast<std::int64_t>(piece);
      job.written.store(done, std::memory_order_relaxed);
    }
    return !job.cancelled;
  } catch (const std::exception&) {
    return false;  // the scan meets the failure itself when it gets there
  }
}

}  // namespace tavrolin::engine

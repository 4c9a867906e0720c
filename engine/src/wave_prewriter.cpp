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
#include "scan_bytes.h"
#include "tag_finder.h"

namespace tavrolin::engine {
namespace {

// Per write call: large enough to cost little per byte, small enough that a
// cancelled job stops soon.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Sizes from 0x80000000 up come out negative, the same reading that WaveHeader::Parse gives.
std::int32_t RiffSizeAfterTag(const std::uint8_t* after) {
  const auto size =
      static_cast<std::uint32_t>(after[0]) | static_cast<std::uint32_t>(after[1]) << 8 |
      static_cast<std::uint32_t>(after[2]) << 16 | static_cast<std::uint32_t>(after[3]) << 24;
  return static_cast<std::int32_t>(size);
}

}  // namespace

WavePrewriter::WavePrewriter(std::span<const std::uint8_t> data, CandidateFinder& finder,
                             files::FileSystem& fs, std::string folder, PrewriterOptions options)
    : data_(data), finder_(&finder), fs_(fs), folder_(std::move(folder)), options_(options) {
  if (options_.threads == nullptr) {
    ownThreads_ = std::make_unique<ScanThreads>(1 + std::max(options_.writers, 1));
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

WavePrewriter::WavePrewriter(std::span<const std::uint8_t> data, files::FileSystem& fs,
                             std::string folder, PrewriterOptions options,
                             std::vector<WrittenWave> written)
    : data_(data), fs_(fs), folder_(std::move(folder)), options_(options), stopped_(true) {
  for (WrittenWave& wave : written) {
    auto job = std::make_unique<Job>();
    job->start = wave.start;
    job->size = wave.size;
    job->state = State::Done;
    job->file = std::move(wave.file);
    jobs_.push_back(std::move(job));
  }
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
  if (finder_ != nullptr) finder_->StopFollowing();
  if (tasks_) tasks_->Wait();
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

// The planner is not woken although the queue is now empty: with paused_ set, its wait could not
// end.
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
    // A planner that missed windows waits for the scan to be further.
    const bool further = position > reachedAt_;
    reachedAt_ = std::max(reachedAt_, position);
    if (!paused_ && position <= hostAt_ && !further) return;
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
  if (finder_ != nullptr) finder_->StopFollowing();
}

void WavePrewriter::DropAll(std::unique_lock<std::mutex>& lock) {
  for (const auto& job : jobs_) job->cancelled = true;
  // A writer may still pick up a Queued job during this wait, but it finds the job cancelled
  // before the first piece and gives it up.
  finished_.wait(lock, [&] {
    return std::none_of(jobs_.begin(), jobs_.end(),
                        [](const auto& job) { return job->state == State::Writing; });
  });
  jobs_.clear();
}

// An exception that left the thread's function would end the process. Jobs queued before it are
// still written and can be taken.
void WavePrewriter::Plan() {
  try {
    if (options_.rule == ScanRule::Thorough) {
      PlanThorough();
    } else {
      PlanLegacy();
    }
  } catch (const std::exception&) {
    // No memory for the candidates: the scan writes the waves itself.
  }
}

CandidateFinder::Followed WavePrewriter::NextWindow(std::int64_t from,
                                                    std::vector<Candidate>& found) {
  // A window at a time and no further ahead of the scan than waves are
  // written ahead: a long gap between waves is read at the scan's pace,
  // never ahead of it, and a stop is seen after a window at most.
  found.clear();
  if (!MayPlan(from)) return {from, -1};
  return finder_->Follow(from, found);
}

std::int64_t WavePrewriter::ResumePoint(std::int64_t from) {
  std::unique_lock lock(mutex_);
  planning_ = true;
  moved_.wait(lock, [&] { return stopped_ || reachedAt_ >= from; });
  planning_ = false;
  return stopped_ ? -1 : reachedAt_;
}

void WavePrewriter::PlanLegacy() {
  const auto length = static_cast<std::int64_t>(data_.size());
  LegacyRule rule(length);
  std::vector<Candidate> found;
  for (std::int64_t from = 0;;) {
    const CandidateFinder::Followed window = NextWindow(from, found);
    if (window.end < 0) return;
    if (window.begin > from) {
      // The scan went past windows not read here: the rule knows where it
      // stands again only where the scan said it was.
      from = ResumePoint(window.begin);
      if (from < 0) return;
      rule = LegacyRule(length);
      rule.ResumeAt(from);
      continue;
    }
    for (const Candidate& tag : found) {
      if (tag.tag != 0) continue;  // "RIFF" only
      if (!MayPlan(tag.offset)) return;
      const LegacyMiss miss = rule.Consider(tag.offset, tag.marksBefore, tag.after.data());
      if (miss == LegacyMiss::NearEnd) return;
      if (miss != LegacyMiss::None) continue;
      const std::int64_t size = WaveFileSize(RiffSizeAfterTag(tag.after.data()));
      if (!Covers(tag.offset, size)) continue;  // the scan's to write
      if (!Queue(tag.offset, size)) return;
    }
    from = window.end;
  }
}

void WavePrewriter::PlanThorough() {
  const auto length = static_cast<std::int64_t>(data_.size());
  MappedBytes bytes(data_);
  std::vector<Candidate> found;
  for (std::int64_t from = 0;;) {
    // Windows the scan went past hold nothing to write ahead.
    const CandidateFinder::Followed window = NextWindow(from, found);
    if (window.end < 0) return;
    for (const Candidate& tag : found) {
      const std::uint8_t* form = tag.after.data() + 4;
      if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) continue;
      if (tag.verdict == CandidateVerdict::NoWave || FirstChunkRulesOut(tag, length)) continue;
      if (!MayPlan(tag.offset)) return;
      const WaveWalk walk = WalkWave(bytes, tag.offset);
      if (!walk.wave) continue;
      const std::int64_t end = std::min(walk.extentEnd, length);
      if (!Covers(tag.offset, end - tag.offset)) continue;  // the scan's to write
      if (!Queue(tag.offset, end - tag.offset)) return;
    }
    from = window.end;
  }
}

bool WavePrewriter::MayPlan(std::int64_t offset) {
  std::unique_lock lock(mutex_);
  planning_ = true;
  // With the default 64 MiB ahead, a tag at 70 MiB waits until the scan has reached 6 MiB, and
  // longer if 16 jobs are still in the queue.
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
    // The planner goes through the tags by rising offset, so appending keeps jobs_ sorted by
    // start. Take relies on that, as it looks at the front alone.
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
  return true;
}

namespace {

// The next candidate from from on, searched a window at a time and no
// further ahead of the scan than waves are written ahead: a long gap between
// waves is read at the scan's pace, never ahead of it, and a stop is seen
// after a window at most. Null at the end of the data or once stopped.
const Candidate* NextPlanned(CandidateFinder& finder, std::int64_t size, std::int64_t step,
                             std::int64_t from, const PlanSteps& steps) {
  for (std::int64_t limit = from + step;; limit += step) {
    if (const Candidate* tag = finder.NextBefore(from, std::min(limit, size))) return tag;
    if (limit >= size) return nullptr;
    from = limit;
    if (!steps.mayGoOn(from)) return nullptr;
  }
}

}  // namespace

void PlanWaves(std::span<const std::uint8_t> data, ScanRule rule, FinderOptions search,
               const PlanSteps& steps) {
  const auto size = static_cast<std::int64_t>(data.size());
  const auto step = static_cast<std::int64_t>(std::max<std::size_t>(search.windowBytes, 1));
  search.tags = rule == ScanRule::Thorough ? FamilyTags() : std::vector<Tag>{kFamilyTags[0]};
  search.markByte = legacy::kStartByte;
  CandidateFinder finder(data, std::move(search));
  if (rule == ScanRule::Thorough) {
    MappedBytes bytes(data);
    for (const Candidate* tag = NextPlanned(finder, size, step, 0, steps); tag != nullptr;
         tag = NextPlanned(finder, size, step, tag->offset + 1, steps)) {
      const std::uint8_t* form = tag->after.data() + 4;
      if (std::memcmp(form, "WAVE", 4) != 0 && std::memcmp(form, "XWMA", 4) != 0) continue;
      if (FirstChunkRulesOut(*tag, size)) continue;
      if (!steps.mayGoOn(tag->offset)) return;
      const WaveWalk walk = WalkWave(bytes, tag->offset);
      if (!walk.wave) continue;
      if (!steps.found(tag->offset, std::min(walk.extentEnd, size) - tag->offset)) return;
    }
    return;
  }
  LegacyRule legacyRule(size);
  for (const Candidate* tag = NextPlanned(finder, size, step, 0, steps); tag != nullptr;
       tag = NextPlanned(finder, size, step, tag->offset + 1, steps)) {
    if (!steps.mayGoOn(tag->offset)) return;
    const LegacyMiss miss = legacyRule.Consider(tag->offset, tag->marksBefore, tag->after.data());
    if (miss == LegacyMiss::NearEnd) return;
    if (miss != LegacyMiss::None) continue;
    if (!steps.found(tag->offset, WaveFileSize(RiffSizeAfterTag(tag->after.data())))) return;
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
    std::unique_ptr<files::RawFile> file = WriteUnnamed(
        fs_, folder_,
        data_.subspan(static_cast<std::size_t>(job->start), static_cast<std::size_t>(job->size)),
        job->cancelled, &job->written);
    const bool written = file != nullptr;
    lock.lock();
    job->file = std::move(file);
    job->state = written ? State::Done : State::Failed;
    finished_.notify_all();
  }
}

std::unique_ptr<files::RawFile> WriteUnnamed(files::FileSystem& fs, const std::string& folder,
                                             std::span<const std::uint8_t> bytes,
                                             const std::atomic<bool>& cancelled,
                                             std::atomic<std::int64_t>* written) {
  try {
    std::unique_ptr<files::RawFile> file = fs.CreateUnnamed(folder);
    if (file == nullptr) return nullptr;
    for (std::size_t done = 0; done < bytes.size();) {
      if (cancelled) return nullptr;  // unnamed: it leaves nothing behind
      const std::size_t piece = std::min(bytes.size() - done, kPieceBytes);
      file->Write(bytes.subspan(done, piece));
      done += piece;
      if (written != nullptr)
        written->store(static_cast<std::int64_t>(done), std::memory_order_relaxed);
    }
    return cancelled ? nullptr : std::move(file);
  } catch (const std::exception&) {
    return nullptr;  // the scan meets the failure itself when it gets there
  }
}

}  // namespace tavrolin::engine

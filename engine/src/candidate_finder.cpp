#include "candidate_finder.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "host_wait.h"

namespace tavrolin::engine {
namespace {

constexpr auto kTagBytes = static_cast<std::int64_t>(std::tuple_size_v<Tag>);
constexpr std::size_t kBytesPerCandidateSlot = 32;  // window bytes per list entry
// Entries per list at most: 1 MiB, two lists per worker. Data dense in
// tags (1.8 million "RIFF" per GiB in the densest samples) needs 7500 for
// 4 MiB.
constexpr std::size_t kMaxCandidatesPerList = 32768;
constexpr std::size_t kSlotsPerWorker = 2;

}  // namespace

CandidateFinder::CandidateFinder(std::span<const std::uint8_t> data, FinderOptions options)
    : data_(data), options_(std::move(options)) {
  // FindTags refuses more tags, and on a worker its exception would end the
  // program: refused here, on the caller's thread.
  if (options_.tags.size() > FinderOptions::kMaxTags) {
    throw std::invalid_argument("CandidateFinder: too many tags");
  }
  options_.windowBytes = std::max<std::size_t>(options_.windowBytes, 1);
  capacity_ = std::clamp<std::size_t>(options_.windowBytes / kBytesPerCandidateSlot, 1,
                                      kMaxCandidatesPerList);
  const auto searchable = static_cast<std::int64_t>(data_.size()) - kTagBytes + 1;
  const auto window = static_cast<std::int64_t>(options_.windowBytes);
  windows_ = searchable > 0 ? (searchable + window - 1) / window : 0;
  const auto workers =
      static_cast<std::int64_t>(std::min<std::int64_t>(std::max(options_.workers, 0), windows_));
  slots_.resize(workers > 0 ? static_cast<std::size_t>(workers) * kSlotsPerWorker : 1);
  for (Slot& slot : slots_) slot.list.reserve(capacity_);  // touched only as it fills
  searchedTo_ = std::make_unique<std::atomic<std::int64_t>[]>(slots_.size());
  if (workers > 0) {
    if (options_.threads == nullptr) {
      ownThreads_ = std::make_unique<ScanThreads>(static_cast<int>(workers));
      options_.threads = ownThreads_.get();
    }
    tasks_.emplace(*options_.threads);
  }
  for (std::int64_t i = 0; i < workers; ++i) {
    if (!tasks_->Start([this] { Work(); })) break;  // fewer workers do the same work
    ++workers_;
  }
  if (workers_ == 0) slots_.resize(1);
}

CandidateFinder::~CandidateFinder() {
  dropping_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  if (tasks_) tasks_->Wait();
}

std::int64_t CandidateFinder::WindowBegin(std::int64_t window) const {
  return window * static_cast<std::int64_t>(options_.windowBytes);
}

std::int64_t CandidateFinder::WindowEnd(std::int64_t window) const {
  return std::min(WindowBegin(window + 1), static_cast<std::int64_t>(data_.size()));
}

void CandidateFinder::Search(Slot& slot, std::int64_t window, std::int64_t from) const {
  slot.list.clear();
  // In pieces, so that dropping the finder waits for one piece of a slow
  // medium at most, not a whole window of it.
  constexpr std::int64_t kPieceBytes = 256 << 10;
  const std::int64_t end = WindowEnd(window);
  for (std::int64_t at = std::max(from, WindowBegin(window));;) {
    const std::int64_t pieceEnd = std::min(end, at + kPieceBytes);
    const std::int64_t stopped =
        FindTags(data_, at, pieceEnd, options_, slot.list, capacity_, BestSearchKernel());
    searchedTo_[&slot - slots_.data()].store(pieceEnd, std::memory_order_relaxed);
    if (stopped < pieceEnd || pieceEnd >= end || dropping_.load(std::memory_order_relaxed)) {
      slot.stoppedAt = stopped;
      return;
    }
    at = pieceEnd;
  }
}

void CandidateFinder::Work() {
  const auto slots = static_cast<std::int64_t>(slots_.size());
  std::unique_lock lock(mutex_);
  for (;;) {
    // A window's slot is free once the consumer is done with the window
    // that used it before, one round of slots back.
    freed_.wait(lock, [&] {
      return stopping_ || nextToSearch_ >= windows_ || nextToSearch_ < released_ + slots;
    });
    if (stopping_ || nextToSearch_ >= windows_) return;
    const std::int64_t window = nextToSearch_++;
    if (nextToSearch_ == windows_) freed_.notify_all();  // the others are done
    Slot& slot = slots_[static_cast<std::size_t>(window % slots)];
    slot.window = window;
    slot.ready = false;
    lock.unlock();
    Search(slot, window, 0);
    lock.lock();
    slot.ready = true;
    searched_.notify_one();
  }
}

CandidateFinder::Slot& CandidateFinder::Current(std::int64_t from) {
  Slot& slot =
      slots_[static_cast<std::size_t>(current_ % static_cast<std::int64_t>(slots_.size()))];
  if (holding_) return slot;
  if (workers_ == 0) {
    // An observer sees the whole window.
    Search(slot, current_, observer_ != nullptr ? 0 : from);
  } else {
    std::unique_lock lock(mutex_);
    WaitStepping(
        lock, searched_, options_.wait,
        [&] {
          return slot.window == current_
                     ? searchedTo_[&slot - slots_.data()].load(std::memory_order_relaxed)
                     : WindowBegin(current_);
        },
        [&] { return slot.window == current_ && slot.ready; });
  }
  holding_ = true;
  held_ = &slot;
  read_ = 0;
  return slot;
}

void CandidateFinder::Release() {
  holding_ = false;
  ++current_;
  if (workers_ == 0) return;
  {
    std::lock_guard lock(mutex_);
    released_ = current_;
  }
  freed_.notify_one();  // one slot is free again
}

const Candidate* CandidateFinder::NextFromAnotherList(std::int64_t from, std::int64_t limit) {
  while (current_ < windows_) {
    // A window not searched yet that starts at the limit is not waited for.
    if (!holding_ && WindowBegin(current_) >= limit) return nullptr;
    if (from >= WindowEnd(current_) && observer_ == nullptr) {
      // A worker may still be searching it: its slot is reused only once it is in.
      if (workers_ != 0) Current(from);
      Release();
      continue;
    }
    Slot& slot = Current(from);
    while (read_ < slot.list.size() && slot.list[read_].offset < from) Pass(slot.list[read_++]);
    if (read_ < slot.list.size()) {
      return slot.list[read_].offset < limit ? &Pass(slot.list[read_++]) : nullptr;
    }
    if (slot.stoppedAt < WindowEnd(current_)) {
      // More tags than the list holds: the rest of the window, here (all of
      // it for an observer).
      const std::int64_t rest =
          observer_ != nullptr ? slot.stoppedAt : std::max(slot.stoppedAt, from);
      slot.list.clear();
      slot.stoppedAt = FindTags(data_, rest, WindowEnd(current_), options_, slot.list, capacity_,
                                BestSearchKernel());
      read_ = 0;
      continue;
    }
    Release();
  }
  return nullptr;
}

}  // namespace tavrolin::engine

#include "candidate_finder.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "host_wait.h"

namespace tavrolin::engine {
namespace {

constexpr auto kTagBytes = static_cast<std::int64_t>(std::tuple_size_v<Tag>);
constexpr std::size_t kBytesPerCandidateSlot = 32;  // window bytes per list entry
// Entries per list at most: 512 KiB, four lists per worker. Data dense in
// tags (1.8 million "RIFF" per GiB in the densest samples) needs 7500 for
// 4 MiB.
constexpr std::size_t kMaxCandidatesPerList = 16384;
// Windows each worker may have searched ahead of the consumer. With many
// workers, four rather than two keep them going while a loaded machine holds
// up the consumer, or one of them (paired runs at a load of 20 on 15 cores:
// list 0.82-0.95x the time with two; a cold file is read as fast). With few,
// which the consumer helps, two: four made list --threads 1 of dense data
// 1.4x slower.
constexpr std::size_t kSlotsPerWorker = 4;
constexpr std::size_t kSlotsPerHelpedWorker = 2;
// 64 KiB, kept out of the allocator's own mappings: more than a window of
// the dense sample holds (about 1400 in 4 MiB).
constexpr std::size_t kFirstListEntries = 2048;
// The most the consumer searches ahead before it looks whether its own
// window is in.
constexpr std::int64_t kHelpPieceBytes = std::int64_t{64} << 10;
// Slower than this (64 MB/s), the data comes from a medium, not the cache.
constexpr std::int64_t kHelpBytesPerMicrosecond = 64;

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
  // One slot more than the workers use, for the window the consumer searches
  // itself while it would otherwise wait; as many as a second reader may
  // read ahead.
  const std::int64_t followAhead = std::max(options_.followAhead, 0);
  shared_ = workers > 0 || followAhead > 0;
  slots_.resize(static_cast<std::size_t>(std::max<std::int64_t>(
      workers > 0
          ? workers * static_cast<std::int64_t>(
                          workers > kMostWorkersHelped ? kSlotsPerWorker : kSlotsPerHelpedWorker) +
                1
          : 1,
      followAhead + 1)));
  // Room for what most windows hold; a list grows up to capacity_ where more
  // come, and keeps that room. At its full size each list was a mapping of
  // its own, unmapped one by one at the end, each a wait on every core the
  // threads ran on.
  for (Slot& slot : slots_) slot.list.reserve(std::min(capacity_, kFirstListEntries));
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
  if (workers_ == 0 && !shared_) slots_.resize(1);
}

CandidateFinder::~CandidateFinder() {
  dropping_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  moved_.notify_all();
  searched_.notify_all();
  if (tasks_) tasks_->Wait();
}

std::int64_t CandidateFinder::WindowBegin(std::int64_t window) const {
  return window * static_cast<std::int64_t>(options_.windowBytes);
}

std::int64_t CandidateFinder::WindowEnd(std::int64_t window) const {
  return std::min(WindowBegin(window + 1), static_cast<std::int64_t>(data_.size()));
}

std::int64_t CandidateFinder::Find(std::vector<Candidate>& list, std::int64_t begin,
                                   std::int64_t end) const {
  if (options_.found != nullptr) return TakeFound(list, begin, end);
  const std::size_t before = list.size();
  const std::int64_t stopped =
      FindTags(data_, begin, end, options_, list, capacity_, BestSearchKernel());
  if (options_.judge != nullptr && list.size() > before) {
    options_.judge->Judge(data_, std::span<Candidate>(list).subspan(before));
  }
  return stopped;
}

// As FindTags, from the candidates found ahead, judged already.
std::int64_t CandidateFinder::TakeFound(std::vector<Candidate>& list, std::int64_t begin,
                                        std::int64_t end) const {
  const std::vector<Candidate>& found = *options_.found;
  auto at = std::lower_bound(
      found.begin(), found.end(), begin,
      [](const Candidate& candidate, std::int64_t offset) { return candidate.offset < offset; });
  for (; at != found.end() && at->offset < end; ++at) {
    if (list.size() >= capacity_) return at->offset;
    list.push_back(*at);
  }
  return end;
}

void CandidateFinder::Search(Slot& slot, std::int64_t window, std::int64_t from) const {
  slot.list.clear();
  // In pieces, so that dropping the finder waits for one piece of a slow
  // medium at most, not a whole window of it.
  constexpr std::int64_t kPieceBytes = 256 << 10;
  const std::int64_t end = WindowEnd(window);
  slot.listFrom = std::max(from, WindowBegin(window));
  for (std::int64_t at = slot.listFrom;;) {
    const std::int64_t pieceEnd = std::min(end, at + kPieceBytes);
    const std::int64_t stopped = Find(slot.list, at, pieceEnd);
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
    searched_.notify_all();  // the consumer, or the second reader
  }
}

CandidateFinder::Slot& CandidateFinder::Current(std::int64_t from) {
  Slot& slot =
      slots_[static_cast<std::size_t>(current_ % static_cast<std::int64_t>(slots_.size()))];
  if (holding_) return slot;
  if (!shared_) {
    // An observer sees the whole window.
    Search(slot, current_, observer_ != nullptr ? 0 : from);
  } else {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return slot.window == current_ && slot.ready; };
    // How far the search of the window waited for has come.
    const auto searched = [&] {
      return slot.window == current_
                 ? searchedTo_[&slot - slots_.data()].load(std::memory_order_relaxed)
                 : WindowBegin(current_);
    };
    while (!ready()) {
      if (SearchAhead(lock)) continue;
      WaitStepping(lock, searched_, options_.wait, searched, ready);
    }
  }
  holding_ = true;
  held_ = &slot;
  read_ = 0;
  Covered(slot.listFrom, slot.stoppedAt);
  return slot;
}

// Rather than wait for the workers, the consumer searches the next window none
// has taken, in pieces, and leaves the rest of it for later once its own
// window is in: it never holds up the scan by more than a piece.
bool CandidateFinder::SearchAhead(std::unique_lock<std::mutex>& lock) {
  const auto slots = static_cast<std::int64_t>(slots_.size());
  if (!HelpPays() || nextToSearch_ >= windows_ || nextToSearch_ >= released_ + slots) return false;
  // A window a slow medium has yet to give is left to the workers: reading it
  // here would keep the host waiting on the medium.
  if (options_.wait != nullptr &&
      !options_.wait->AtHand(WindowBegin(nextToSearch_),
                             WindowEnd(nextToSearch_) - WindowBegin(nextToSearch_))) {
    return false;
  }
  const std::int64_t window = nextToSearch_++;
  if (nextToSearch_ == windows_) freed_.notify_all();  // the workers are done
  Slot& slot = slots_[static_cast<std::size_t>(window % slots)];
  slot.window = window;
  slot.ready = false;
  Slot& mine = slots_[static_cast<std::size_t>(current_ % slots)];
  lock.unlock();
  slot.list.clear();
  const std::int64_t end = WindowEnd(window);
  const std::int64_t piece = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(options_.windowBytes) / 4, kTagBytes, kHelpPieceBytes);
  std::int64_t at = WindowBegin(window);
  slot.listFrom = at;
  for (;;) {
    const std::int64_t pieceEnd = std::min(end, at + piece);
    const auto began = std::chrono::steady_clock::now();
    const std::int64_t pieceBegin = at;
    at = Find(slot.list, at, pieceEnd);
    // Over a slow medium the consumer's reads take the medium from the
    // window it waits for, and keep it from its host: after a slow piece,
    // no more help.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    if (at - pieceBegin >= kHelpPieceBytes / 4) {
      slowPieces_ = at - pieceBegin < took.count() * kHelpBytesPerMicrosecond ? slowPieces_ + 1 : 0;
    }
    if (at < pieceEnd || at >= end || !HelpPays()) break;
    lock.lock();
    const bool mineIn = window != current_ && mine.window == current_ && mine.ready;
    lock.unlock();
    if (mineIn) break;
  }
  slot.stoppedAt = std::min(at, end);
  lock.lock();
  slot.ready = true;
  searched_.notify_all();  // the second reader may wait for it
  return true;
}

void CandidateFinder::Release() {
  holding_ = false;
  ++current_;
  if (!shared_) return;
  {
    std::lock_guard lock(mutex_);
    released_ = current_;
  }
  // One slot is free again: one worker can take it. Waking them all cost
  // the consumer, on whose thread the scan runs, a wake-up of each.
  freed_.notify_one();
  moved_.notify_all();  // the second reader, if it waits
}

const Candidate* CandidateFinder::NextFromAnotherList(std::int64_t from, std::int64_t limit) {
  while (current_ < windows_) {
    // A window not searched yet that starts at the limit is not waited for.
    if (!holding_ && WindowBegin(current_) >= limit) return nullptr;
    if (from >= WindowEnd(current_) && observer_ == nullptr) {
      // A worker may still be searching it: its slot is reused only once it is in.
      if (shared_) Current(from);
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
      SetRefilling(slot, true);
      slot.list.clear();
      slot.listFrom = rest;
      slot.stoppedAt = Find(slot.list, rest, WindowEnd(current_));
      Covered(rest, slot.stoppedAt);
      SetRefilling(slot, false);
      read_ = 0;
      continue;
    }
    Release();
  }
  return nullptr;
}

bool CandidateFinder::HasRead(std::int64_t from, std::int64_t end) {
  if (from >= coveredFrom_ && end <= coveredTo_) return true;
  if (!shared_ || from < coveredFrom_) return false;
  // On from the consumer's windows into those ahead, each searched whole.
  std::int64_t at = std::max(from, coveredTo_);
  const auto slots = static_cast<std::int64_t>(slots_.size());
  const auto windowBytes = static_cast<std::int64_t>(options_.windowBytes);
  std::lock_guard lock(mutex_);
  for (std::int64_t window = at / windowBytes; at < end; ++window) {
    // A slot before the consumer's may hold another window by now; the one
    // in hand was counted above. One ahead stays as searched until the
    // consumer has been through it.
    if (window < current_ || (window == current_ && holding_) || window >= windows_) return false;
    const Slot& slot = slots_[static_cast<std::size_t>(window % slots)];
    if (slot.window != window || !slot.ready || slot.listFrom > WindowBegin(window) ||
        slot.stoppedAt < std::min(end, WindowEnd(window))) {
      return false;
    }
    at = WindowEnd(window);
  }
  return true;
}

void CandidateFinder::SetRefilling(Slot& slot, bool refilling) {
  if (!shared_) return;
  std::lock_guard lock(mutex_);
  slot.refilling = refilling;
}

void CandidateFinder::SearchAll(std::int64_t from, std::int64_t end,
                                std::vector<Candidate>& out) const {
  std::vector<Candidate> part;
  part.reserve(capacity_);
  while (from < end) {
    part.clear();
    from = Find(part, from, end);
    out.insert(out.end(), part.begin(), part.end());
  }
}

bool CandidateFinder::FollowerSearches(std::unique_lock<std::mutex>& lock) {
  const auto slots = static_cast<std::int64_t>(slots_.size());
  if (nextToSearch_ >= windows_ || nextToSearch_ >= released_ + slots) return false;
  const std::int64_t window = nextToSearch_++;
  if (nextToSearch_ == windows_) freed_.notify_all();  // the workers are done
  Slot& slot = slots_[static_cast<std::size_t>(window % slots)];
  slot.window = window;
  slot.ready = false;
  lock.unlock();
  slot.list.clear();
  // In pieces, so that a stop waits for one piece at most; what is left is
  // the consumer's to search when it gets there.
  const std::int64_t end = WindowEnd(window);
  std::int64_t at = WindowBegin(window);
  slot.listFrom = at;
  for (;;) {
    const std::int64_t pieceEnd = std::min(end, at + kHelpPieceBytes);
    at = Find(slot.list, at, pieceEnd);
    if (at < pieceEnd || at >= end || dropping_.load(std::memory_order_relaxed)) break;
    lock.lock();
    const bool stopped = followStopped_;
    lock.unlock();
    if (stopped) break;
  }
  slot.stoppedAt = std::min(at, end);
  lock.lock();
  slot.ready = true;
  searched_.notify_all();
  return true;
}

CandidateFinder::Followed CandidateFinder::Follow(std::int64_t from, std::vector<Candidate>& out) {
  const auto slots = static_cast<std::int64_t>(slots_.size());
  const auto windowBytes = static_cast<std::int64_t>(options_.windowBytes);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (followStopped_ || stopping_ || !shared_) return {from, -1};
    std::int64_t window = std::max<std::int64_t>(from, 0) / windowBytes;
    if (window < released_) {
      // The consumer is past it: its slot may hold another window by now.
      window = released_;
      from = WindowBegin(window);
    }
    // Past the last place a tag can start.
    if (window >= windows_ || from >= WindowEnd(window)) return {from, -1};
    const Slot& slot = slots_[static_cast<std::size_t>(window % slots)];
    if (slot.window == window && slot.ready) {
      const std::int64_t end = WindowEnd(window);
      if (slot.refilling || slot.listFrom > from) {
        // The consumer fills the list anew, or has done so from further on:
        // the window is searched here.
        lock.unlock();
        SearchAll(from, end, out);
        return {from, end};
      }
      for (const Candidate& candidate : slot.list) {
        if (candidate.offset >= from) out.push_back(candidate);
      }
      const std::int64_t stoppedAt = slot.stoppedAt;
      lock.unlock();
      // A list that was full, or a window left half searched: the rest, here.
      if (stoppedAt < end) SearchAll(std::max(stoppedAt, from), end, out);
      return {from, end};
    }
    if (slot.window != window && window >= released_ + slots) {
      moved_.wait(lock);  // beyond what the slots hold: until the consumer moves on
    } else if (slot.window == window || !FollowerSearches(lock)) {
      searched_.wait(lock);  // a worker or the consumer searches it
    }
  }
}

void CandidateFinder::StopFollowing() {
  {
    std::lock_guard lock(mutex_);
    followStopped_ = true;
  }
  freed_.notify_all();
  moved_.notify_all();
  searched_.notify_all();
}

}  // namespace tavrolin::engine

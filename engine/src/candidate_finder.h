// Finds where a few 4-byte tags stand in a mapped data file, ahead of a scan
// that walks the file front to back.
//
// The file is cut into windows of FinderOptions::windowBytes. Worker threads
// search the windows in order, a bounded number of them ahead of the one the
// consumer is reading; the consumer's thread takes the candidates out in
// ascending order with Next(). With no workers the consumer searches each
// window itself when it gets there. Workers never call back into the caller;
// the destructor stops and joins them, so none outlives the finder. Workers
// take the windows in file order, at most four per worker ahead of the
// consumer (two where the consumer helps them), so a file not yet cached is
// read front to back within that span (the system's read-ahead does the
// rest).
//
// A judge in the options weighs each candidate as soon as it is found, on
// the thread that found it, before the consumer sees it.
//
// Memory: each window's list holds at most windowBytes / 32 candidates, and
// never more than 16384 (512 KiB); a window with more (a file made of tags)
// is finished by the consumer itself once its list is used up, so the lists
// never grow with the file. Each worker has four lists at most.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "data_window.h"
#include "engine/scan_threads.h"
#include "find_tags.h"

namespace tavrolin::engine {

// Shown every candidate of the file once, in order, whether or not the
// consumer asks for it; called on the consumer's thread.
class CandidateObserver {
 public:
  virtual void Passed(const Candidate& candidate) = 0;

 protected:
  ~CandidateObserver() = default;
};

class CandidateFinder final : public ReadBefore {
 public:
  CandidateFinder(std::span<const std::uint8_t> data, FinderOptions options);
  ~CandidateFinder();
  CandidateFinder(const CandidateFinder&) = delete;
  CandidateFinder& operator=(const CandidateFinder&) = delete;

  // The next candidate at or after from, each one once, or null when there
  // is none. from never decreases from one call to the next; the pointer is
  // valid until the next call.
  const Candidate* Next(std::int64_t from) {
    // Most calls are answered from the list in hand.
    if (holding_) {
      const std::vector<Candidate>& list = held_->list;
      while (read_ < list.size() && list[read_].offset < from) Pass(list[read_++]);
      if (read_ < list.size()) return &Pass(list[read_++]);
    }
    return NextFromAnotherList(from);
  }

  // As Next, but waits for no search of the data from limit on: null when
  // no candidate stands in [from, limit), and the one at or past limit is
  // left for a later call. A scan that must call its host every so often
  // asks only as far as its next call.
  const Candidate* NextBefore(std::int64_t from, std::int64_t limit) {
    if (holding_) {
      const std::vector<Candidate>& list = held_->list;
      while (read_ < list.size() && list[read_].offset < from) Pass(list[read_++]);
      if (read_ < list.size()) return list[read_].offset < limit ? &Pass(list[read_++]) : nullptr;
    }
    return NextFromAnotherList(from, limit);
  }

  // For the one second reader that FinderOptions::followAhead allows, on a
  // thread of its own, at its own pace: what Follow gave. begin is from, or
  // the start of the first window still held when the consumer had let go
  // of from's; end is where the next call takes up, -1 at the end of the
  // data or once stopped.
  struct Followed {
    std::int64_t begin = 0;
    std::int64_t end = -1;
  };
  // Appends the candidates at or after from in from's window (or the first
  // one still held) to out, in order. Waits while that window is not
  // searched yet, searching it itself when no worker has taken it, and
  // while it lies beyond what the slots hold. Neither the consumer nor a
  // worker ever waits for the reader while it waits or works elsewhere.
  Followed Follow(std::int64_t from, std::vector<Candidate>& out);
  // Ends the Follow that waits, and makes every later one end at once.
  void StopFollowing();

  // From now on the observer sees each candidate as the consumer passes it.
  // Then every window is searched, also those the consumer skips.
  void Observe(CandidateObserver* observer) { observer_ = observer; }
  // Shows the observer every candidate not passed yet.
  void PassTheRest() {
    if (observer_ != nullptr) Next(static_cast<std::int64_t>(data_.size()));
  }

  // Whether the search has read every byte of [from, end): in the windows
  // the consumer has had in hand since it last skipped one, and in those
  // ahead that a worker has searched whole. For the consumer's thread.
  bool HasRead(std::int64_t from, std::int64_t end) override;

 private:
  // Who touches a slot's fields, and when. A worker claims a slot for a
  // window under the lock and sets ready under the lock once searched; in
  // between, the slot is the worker's alone. From ready until the consumer
  // releases the window it is the consumer's alone, and no worker claims it
  // before then (one round of slots later). Without workers the consumer
  // owns every field.
  struct Slot {
    // Under the lock: written by the claiming worker, read by the consumer.
    std::int64_t window = -1;  // which window the list belongs to
    bool ready = false;        // searched
    // No lock: written by the worker while ready is false, then by the
    // consumer (which finishes a window whose list is full) until it
    // releases the window; the lock taken around ready orders the two.
    std::vector<Candidate> list;
    std::int64_t listFrom = 0;   // where the search into list began
    std::int64_t stoppedAt = 0;  // as FindTags returned it
    // Under the lock: set by the consumer while it searches the rest of the
    // window into list; the second reader then searches the window itself.
    bool refilling = false;
  };

  void Work();
  // FindTags into list, and the judge's verdicts on what it added: every
  // search of the finder's goes through here.
  std::int64_t Find(std::vector<Candidate>& list, std::int64_t begin, std::int64_t end) const;
  std::int64_t TakeFound(std::vector<Candidate>& list, std::int64_t begin, std::int64_t end) const;
  // Searches the window from from on (its start at the latest).
  void Search(Slot& slot, std::int64_t window, std::int64_t from) const;
  std::int64_t WindowBegin(std::int64_t window) const;
  std::int64_t WindowEnd(std::int64_t window) const;
  // The current window's slot, searched; waits for a worker if need be.
  Slot& Current(std::int64_t from);
  // With the lock held: searches a window no worker has taken yet; false
  // when there is none to take.
  bool SearchAhead(std::unique_lock<std::mutex>& lock);
  // With the lock held, for the second reader: searches the next window no
  // one has taken, unless it is beyond what the slots hold or the reader
  // was stopped; false when it took none.
  bool FollowerSearches(std::unique_lock<std::mutex>& lock);
  // Under the lock where a second reader may look at the slot.
  void SetRefilling(Slot& slot, bool refilling);
  // Every tag in [from, end), appended to out whatever their number.
  void SearchAll(std::int64_t from, std::int64_t end, std::vector<Candidate>& out) const;
  // Done with the current window: its slot may take another one.
  void Release();
  // Next, once the list in hand has nothing more at or after from.
  // limit: as NextBefore's; the whole file for Next.
  const Candidate* NextFromAnotherList(
      std::int64_t from, std::int64_t limit = std::numeric_limits<std::int64_t>::max());
  // The consumer's: the search of [begin, end) is done.
  void Covered(std::int64_t begin, std::int64_t end) {
    if (begin >= coveredFrom_ && begin <= coveredTo_) {
      coveredTo_ = std::max(coveredTo_, end);
    } else {
      coveredFrom_ = begin;
      coveredTo_ = end;
    }
  }
  const Candidate& Pass(const Candidate& candidate) {
    if (observer_ != nullptr) observer_->Passed(candidate);
    return candidate;
  }

  std::span<const std::uint8_t> data_;
  FinderOptions options_;
  std::size_t capacity_;  // candidates per list
  std::int64_t windows_;  // windows in the file
  std::vector<Slot> slots_;
  // Per slot, how far its worker's search has come: for the consumer's
  // steps while it waits. Written by the worker, read by the consumer.
  std::unique_ptr<std::atomic<std::int64_t>[]> searchedTo_;

  // Under mutex_: the fields up to stopping_, and Slot::window and ready.
  std::mutex mutex_;
  std::condition_variable searched_;  // a worker finished a window
  std::condition_variable freed_;     // a slot for a worker is free, or stop
  std::condition_variable moved_;     // the consumer let go of a window: for the second reader
  std::int64_t nextToSearch_ = 0;     // the next window a worker takes
  std::int64_t released_ = 0;         // windows the consumer is done with
  bool followStopped_ = false;        // the second reader is to return
  bool stopping_ = false;
  // Set once the finder is being dropped: a worker's search ends early.
  std::atomic<bool> dropping_{false};
  // The workers' threads: the caller's, or the finder's own. Set up by the
  // constructor; the destructor waits for the tasks.
  std::unique_ptr<ScanThreads> ownThreads_;
  std::optional<TaskGroup> tasks_;
  int workers_ = 0;  // tasks started
  // Whether windows go through the slots under the lock: with workers, or
  // a second reader.
  bool shared_ = false;

  // The consumer's own state, never touched by a worker.
  std::int64_t current_ = 0;  // the window being read
  std::size_t read_ = 0;      // candidates of it taken out
  bool holding_ = false;      // whether the current window's slot is in hand
  int slowPieces_ = 0;        // searched ahead in a row slower than the cache reads
  // The bytes the searches of the windows in hand have read, in one piece.
  std::int64_t coveredFrom_ = 0;
  std::int64_t coveredTo_ = 0;
  // With many workers the consumer's window is seldom long in coming, and
  // a window it left half searched is finished on its own thread: it helps
  // only where they are few (measured: a gain at 1, 2 and 4, a loss at 8).
  static constexpr int kMostWorkersHelped = 4;
  // One slow piece may be the machine's: a thread preempted while it timed
  // the piece. Taken for a slow medium, it left --threads 1 of cached dense
  // data without help for the rest of the file, 1.6x as long, in about one
  // run of three on a loaded machine. Two in a row are a medium.
  static constexpr int kSlowPiecesForAMedium = 2;
  bool HelpPays() const {
    return slowPieces_ < kSlowPiecesForAMedium && workers_ <= kMostWorkersHelped;
  }
  CandidateObserver* observer_ = nullptr;
  Slot* held_ = nullptr;  // that slot
};

}  // namespace tavrolin::engine

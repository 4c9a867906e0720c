// Writes the waves that the legacy passes will come to, ahead of them and
// several at once, into files that have no name yet; the scan gives each one
// its name when it gets there, in its own order, with its own host calls.
//
// One planner thread walks the data as the scan's rule does (LegacyRule over
// the "RIFF" tags, or the thorough scan's walk of each tag of the family),
// on the candidates of the scan's own finder, which it follows at its own
// pace, and queues the waves it finds, a bounded span ahead of the scan;
// writer threads copy each queued wave from the mapping into an unnamed
// file of the output folder. Writing files one after another is bound by
// the system's work per file, which does not grow with threads, so several
// files at once go faster. The scan never waits for the planner: where the
// scan has gone past windows the planner had not read, the planner takes
// up again from where the scan last said it was.
//
// Nothing here decides what the scan does: Take hands over a file only when
// its wave starts where the scan's does and has the size the scan would
// write, and the scan still checks that the data was intact. Whenever the
// scan has to write a wave itself, the prewritten files beyond it are
// dropped first, so that it never runs short of space that a prewrite holds.
// Waves that run past the end of the data, and so are padded, and waves
// larger than PrewriterOptions::largestWave are always left to the scan: a
// copy of its own can be stopped at once, a wait for one written ahead not.
//
// Threads never call the host, never hold a lock while the caller's code
// runs, and are joined by the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "candidate_finder.h"
#include "engine/scan_options.h"
#include "engine/scan_threads.h"
#include "files/file_system.h"

namespace tavrolin::engine {

struct PrewriterOptions {
  ScanRule rule = ScanRule::Legacy;  // the scan's, for the planner to walk
  int writers = 1;
  // Where the planner and the writers run; null: threads of the
  // prewriter's own.
  ScanThreads* threads = nullptr;
  // How far beyond the scan's position a wave may start to be written, and
  // how many may wait to be taken: bounds on the space taken ahead.
  std::int64_t aheadBytes = std::int64_t{64} << 20;
  std::size_t aheadWaves = 16;
  std::int64_t largestWave = std::int64_t{64} << 20;
  // The scan's steps while it waits for a wave being written ahead.
  HostWait* wait = nullptr;
};

// What walking the data as the scan's rule does meets, told in order:
// mayGoOn(offset) before each candidate and each further search window,
// found(start, size) for each wave the scan will write; either one
// returning false ends the walk.
struct PlanSteps {
  std::function<bool(std::int64_t)> mayGoOn;
  std::function<bool(std::int64_t, std::int64_t)> found;
};
// search: how the tags are looked for (its tags are the rule's own). For
// data no scan searches yet, such as the next data file of a run.
void PlanWaves(std::span<const std::uint8_t> data, ScanRule rule, FinderOptions search,
               const PlanSteps& steps);

// A wave written ahead of the scan into an unnamed file: the data's bytes
// [start, start + size).
struct WrittenWave {
  std::int64_t start = 0;
  std::int64_t size = 0;
  std::unique_ptr<files::RawFile> file;
};

// An unnamed file of folder holding bytes, written in pieces; null when
// cancelled (asked between pieces) or when it cannot be made or written.
// written, where given, is told the bytes written after each piece.
std::unique_ptr<files::RawFile> WriteUnnamed(files::FileSystem& fs, const std::string& folder,
                                             std::span<const std::uint8_t> bytes,
                                             const std::atomic<bool>& cancelled,
                                             std::atomic<std::int64_t>* written = nullptr);

class WavePrewriter {
 public:
  // finder: the scan's, made with FinderOptions::followAhead; it outlives
  // the prewriter.
  WavePrewriter(std::span<const std::uint8_t> data, CandidateFinder& finder, files::FileSystem& fs,
                std::string folder, PrewriterOptions options);
  // The waves already written, in order of start, and nothing more to be:
  // no thread is started.
  WavePrewriter(std::span<const std::uint8_t> data, files::FileSystem& fs, std::string folder,
                PrewriterOptions options, std::vector<WrittenWave> written);
  ~WavePrewriter();
  WavePrewriter(const WavePrewriter&) = delete;
  WavePrewriter& operator=(const WavePrewriter&) = delete;

  // Whether the bytes [start, start + size) of the data are ever written ahead.
  bool Covers(std::int64_t start, std::int64_t size) const {
    return size <= options_.largestWave && start + size <= static_cast<std::int64_t>(data_.size());
  }
  // The written file of the bytes [start, start + size) of the data, unnamed;
  // waits while it is being written. Null when there is none: the scan then
  // writes the wave itself, and no prewrite is under way until Reached; when
  // one was to be, or others are written beyond it, none is made again.
  std::unique_ptr<files::RawFile> Take(std::int64_t start, std::int64_t size);
  // The scan writes the wave at start itself, one that is not covered: what
  // is written ahead gives its space back first, and no prewrite is under
  // way until Reached.
  void WriteHere(std::int64_t start);
  // The scan is at position and writes nothing now.
  void Reached(std::int64_t position);
  // Drops every prewritten file and makes no more.
  void Stop();

 private:
  enum class State { Queued, Writing, Done, Failed };
  // Who touches a job's fields, and when: the planner makes it, the scan
  // takes or drops it, one writer writes it. A job leaves jobs_ only while
  // no writer holds it (state is not Writing).
  struct Job {
    // Set by the planner before the job is queued, never changed: read by
    // the writer without the lock, by the scan under it.
    std::int64_t start = 0;
    std::int64_t size = 0;
    // Under the lock: Queued -> Writing by the writer that takes it, then
    // Done or Failed by that writer; the scan waits on finished_ for either.
    State state = State::Queued;
    // Set by the scan (under the lock) or the destructor; read by the writer
    // between pieces without the lock.
    std::atomic<bool> cancelled = false;
    // Written by the writer after each piece, read by the scan while it
    // waits: how many bytes are written.
    std::atomic<std::int64_t> written = 0;
    // Under the lock: set by the writer with Done, moved out by the scan.
    std::unique_ptr<files::RawFile> file;
  };

  void Plan();
  // The next window's candidates from from on into found: what Follow
  // gives, once the planner may go there; end -1 once planning is over.
  CandidateFinder::Followed NextWindow(std::int64_t from, std::vector<Candidate>& found);
  // Where the legacy rule takes up again after windows the planner missed:
  // the scan's last reported position, once it is at or past from; -1 once
  // planning is over.
  std::int64_t ResumePoint(std::int64_t from);
  void PlanLegacy();
  void PlanThorough();
  // Waits until a wave at offset may be queued; false when planning is over.
  bool MayPlan(std::int64_t offset);
  // False when planning is over.
  bool Queue(std::int64_t start, std::int64_t size);
  void Write();
  // Cancels every job and waits until no writer holds one.
  void DropAll(std::unique_lock<std::mutex>& lock);

  std::span<const std::uint8_t> data_;
  CandidateFinder* finder_ = nullptr;  // followed by the planner; null for waves written already
  files::FileSystem& fs_;
  std::string folder_;
  PrewriterOptions options_;

  // Under mutex_: everything from here to ending_, and Job::state and file.
  std::mutex mutex_;
  // Each wakes only those that wait for it: the scan may report its
  // position thousands of times a second.
  std::condition_variable queued_;         // writers: a job is queued, or the end
  std::condition_variable moved_;          // the planner: the scan moved, or a job was taken
  std::condition_variable finished_;       // the scan: a job is written or given up
  bool planning_ = false;                  // the planner waits on moved_
  std::deque<std::unique_ptr<Job>> jobs_;  // in order of start
  std::int64_t hostAt_ = 0;                // the scan's position: no wave before it is queued
  std::int64_t reachedAt_ = 0;             // the position the scan last reported, exactly
  bool paused_ = false;                    // the scan writes a wave itself
  bool stopped_ = false;                   // no more prewrites
  bool ending_ = false;                    // the threads are to return
  std::unique_ptr<ScanThreads> ownThreads_;
  std::optional<TaskGroup> tasks_;  // the planner and the writers; waited for by the destructor
};

}  // namespace tavrolin::engine

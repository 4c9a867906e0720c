// The data files a run of many comes to next, scanned and written ahead
// while the run's scan is still at an earlier one: each small data file is
// opened, walked as the scan's rule walks it and its waves are written into
// unnamed files, on the run's threads. The scan takes a file's work when it
// comes to that file, names each wave itself in its own order with its own
// host calls, and so numbers, shows and reports exactly what it would alone.
//
// Only data files too small for threads of their own are done ahead; the
// first larger one ends the stretch done ahead until the scan is past it. The
// scan never waits long for a file being done: on a slow medium it reads the
// file as alone, with its own events steps.
// Whenever the scan writes a wave itself, everything written ahead is dropped
// first and nothing more is written until the next data file, so that what
// lies ahead never takes space the scan needs. Nothing done ahead has a name
// until the scan gives it one: a stop or a failure leaves no trace of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/scan_options.h"
#include "engine/scan_threads.h"
#include "files/file_system.h"

namespace tavrolin::engine {

struct WrittenWave;
struct Candidate;
class ReadBuffers;

class FilesAhead {
 public:
  // data: opens the data files (the run's file system; tests give one that
  // logs nothing, since it is used from other threads); output: makes the
  // unnamed files in outDir. options: the scan's (its rule, threads and
  // search window). threads: the run's, which must outlive this.
  FilesAhead(files::FileSystem& data, files::FileSystem& output, std::string outDir,
             const ScanOptions& options, ScanThreads& threads);
  ~FilesAhead();  // drops what was not taken and waits for its threads
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // The data files the run will scan, in order; work starts on them when the
  // scan takes the first.
  void Expect(std::vector<std::string> sources);

  // For the scan. What was done ahead for source, the next expected data file
  // of length bytes, when there is anything: its open data (read whole, its
  // bytes given as a mapping's) and its waves in order. Waits while that file is being done; does a
  // file that no thread has begun here, on the caller's thread. Then starts on the files after it.
  // Empty: the scan opens and writes source as alone (and a source out of order ends the work
  // ahead).
  struct Taken {
    std::unique_ptr<files::RawFile> data;
    std::vector<WrittenWave> waves;
    // Every candidate of the data as the scan's legacy search finds them,
    // where they were found ahead.
    std::optional<std::vector<Candidate>> found;
  };
  std::optional<Taken> Take(const std::string& source, std::int64_t length);
  // The length source had when it was read ahead, where it is the next
  // expected data file and done; -1 otherwise. Its bytes are taken as they
  // were then, so its length is too, with no look at the file again.
  std::int64_t LengthAhead(const std::string& source);
  // The scan writes a wave itself: drops everything done ahead and does no
  // more until the next Take.
  void Hold();

 private:
  enum class EntryState {
    Waiting,  // nobody has begun it
    Working,  // a thread (or the scan) is doing it
    Done,     // data and waves are ready
    Failed,   // nothing came of it: the scan does the file alone
    Large,    // threads of its own pay for it: the scan does it alone
  };
  struct Entry;
  // Starts threads on the files ahead, as many as may work at once.
  void StartWork(std::unique_lock<std::mutex>& lock);
  void Work();
  // The next file a thread may begin, marked as begun; null when none.
  Entry* NextToDo();
  // How many of the files ahead may be open at once.
  std::size_t MostFiles() const;
  void Prepare(Entry& entry, std::int64_t most);
  void Finish(Entry& entry, EntryState state, std::unique_ptr<files::RawFile> data,
              std::vector<WrittenWave> waves, std::optional<std::vector<Candidate>> found);
  std::optional<std::vector<Candidate>> FoundAhead(std::span<const std::uint8_t> data) const;
  void Reset(Entry& entry);
  void DropAhead(std::unique_lock<std::mutex>& lock);
  // The scan waits, on its own, until done() holds; bounded: no longer
  // than a window may go without events steps. False when it does not hold.
  template <typename Done>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Done done, bool bounded = true);

  files::FileSystem& data_;
  files::FileSystem& output_;
  std::string outDir_;
  ScanOptions options_;  // its rule, search window and threshold for threads
  int budget_;
  ScanThreads& threads_;
  std::shared_ptr<ReadBuffers> buffers_;  // shared by the files read whole, which may outlive this

  // Under mutex_: everything below but tasks_, and each entry's fields.
  std::mutex mutex_;
  std::condition_variable done_;                // the scan: an entry is done or given up
  std::condition_variable work_;                // the idle threads: more work, or the end
  bool scanWaits_ = false;                      // on done_
  std::deque<std::unique_ptr<Entry>> entries_;  // the files after the last taken, in order
  // Taken by the scan while still being done: kept until their threads end.
  std::vector<std::unique_ptr<Entry>> abandoned_;
  std::int64_t bytesAhead_ = 0;     // read and written ahead, not yet taken
  int working_ = 0;                 // threads running Work
  int idle_ = 0;                    // of them, waiting on work_
  bool held_ = true;                // no file is begun
  bool ended_ = false;              // no more work at all
  std::optional<TaskGroup> tasks_;  // waited for by the destructor
};

}  // namespace tavrolin::engine

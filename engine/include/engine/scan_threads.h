// The threads that search and write ahead of a scan, started as they are
// first needed and then kept for the run: a run of many data files starts
// them once, not per file. Between scans they wait and touch nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrolin::engine {

// The threads a run uses besides the caller's for a --threads of requested
// (0: the machine's cores, at most 8).
int ThreadBudget(int requested);

class ScanThreads {
 public:
  // limit: threads at most, besides the caller's.
  explicit ScanThreads(int limit);
  ~ScanThreads();  // joins them; no task may still be running
  ScanThreads(const ScanThreads&) = delete;
  ScanThreads& operator=(const ScanThreads&) = delete;

  // Runs task on a thread of its own: an idle one, or a new one while
  // fewer than the limit are started. False when there is none; the caller
  // then does the work without it. done, when given, is called once the
  // thread is free again, so that a task started after it has a thread.
  bool Run(std::function<void()> task, std::function<void()> done = {});
  // Threads started so far.
  int Started() const;

 private:
  void Serve();

  int limit_;
  mutable std::mutex mutex_;
  std::condition_variable given_;  // a task is queued, or the end
  struct Task {
    std::function<void()> work;
    std::function<void()> done;
  };
  std::deque<Task> tasks_;
  int idle_ = 0;  // started threads neither running nor promised a task
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Tasks run on ScanThreads by one owner, which waits for all of them before
// it goes: Wait (or the destructor) returns once every task has returned.
class TaskGroup {
 public:
  explicit TaskGroup(ScanThreads& threads) : threads_(threads) {}
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // As ScanThreads::Run.
  bool Start(std::function<void()> task);
  void Wait();
  int Running() const;

 private:
  ScanThreads& threads_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
};

}  // namespace tavrolin::engine

// How many threads a scan uses besides the caller's, and for what: decided
// here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrolin::engine {

struct ThreadPlan {
  int searchWorkers = 0;  // the scan's search ahead (0: it searches on its own thread)
  int planner = 0;        // the write-ahead's planner, on the search's candidates: 0 or 1
  int writers = 0;        // writing waves ahead
  int Total() const { return searchWorkers + planner + writers; }
  bool WritesAhead() const { return planner > 0; }
};

struct ThreadNeeds {
  int budget = 0;               // as ScanOptions::threads
  std::int64_t dataBytes = 0;   // the data file's length
  std::size_t windowBytes = 0;  // bytes per search job
  bool mapped = false;          // only a mapped file is searched or written ahead
  bool writeAheadPossible =
      false;                    // waves are written (into unnamed files, where the folder has them)
  std::int64_t fromBytes = -1;  // as ScanOptions::threadsFromBytes
};

// At most the budget, all told.
ThreadPlan PlanThreads(const ThreadNeeds& needs);

}  // namespace tavrolin::engine

#include "thread_budget.h"

#include <algorithm>
#include <thread>

#include "engine/scan_threads.h"

namespace tavrolin::engine {
namespace {

// Data of fewer search windows than these is scanned faster without
// threads (tavrolin-threshold-bench): writing waves ahead pays from two
// windows on (at one it merely breaks even), since creating and writing
// files costs the system more than the search; search workers alone pay
// from three, below which a worker searching the window the scan waits for
// gains little and the hand-over costs. Below two a run of many files does
// better to write the files ahead, several at once (FilesAhead).
constexpr std::int64_t kWindowsForWriting = 2;
constexpr std::int64_t kWindowsForSearching = 3;
constexpr int kMaxDefault = 8;
constexpr int kMaxWriters = 4;

}  // namespace

int ThreadBudget(int requested) {
  if (requested > 0) return requested;
  // Asked once: the system reads a file for it, and a run of small files
  // would pay that per file.
  static const int kDefault = static_cast<int>(
      std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxDefault)));
  return kDefault;
}

namespace {

// Whether data of dataBytes is long enough for threads doing one kind of
// work that pays from windows search windows on.
bool LongEnough(const ThreadNeeds& needs, std::int64_t windows) {
  if (needs.fromBytes >= 0) return needs.dataBytes >= needs.fromBytes;
  const auto window = static_cast<std::int64_t>(std::max<std::size_t>(needs.windowBytes, 1));
  return needs.dataBytes >= windows * window;
}

}  // namespace

ThreadPlan PlanThreads(const ThreadNeeds& needs) {
  ThreadPlan plan;
  const int budget = ThreadBudget(needs.budget);
  if (!needs.mapped) return plan;
  const bool writing =
      needs.writeAheadPossible && budget >= 2 && LongEnough(needs, kWindowsForWriting);
  if (!writing && !LongEnough(needs, kWindowsForSearching)) return plan;
  if (writing) {
    // Writing files one after another is bound by the system's work per
    // file, so writers pay first. The planner walks the candidates the
    // search finds anyway; the thread its own search had writes too, since
    // one more searcher takes a slow medium from the window the scan waits
    // for.
    plan.planner = 1;
    plan.writers = std::clamp((budget + 1) / 3, 1, kMaxWriters);
  }
  plan.searchWorkers = budget - plan.Total();
  return plan;
}

}  // namespace tavrolin::engine

#include "thread_budget.h"

#include <algorithm>
#include <thread>

#include "engine/scan_threads.h"

namespace tavrolin::engine {
namespace {

// Data of fewer search windows than this is scanned faster without threads:
// a worker searching the one window the scan waits for gains nothing, and
// the hand-over costs.
constexpr std::int64_t kWindowsForThreads = 2;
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

bool ThreadsPay(std::int64_t dataBytes, std::size_t windowBytes) {
  const auto window = static_cast<std::int64_t>(std::max<std::size_t>(windowBytes, 1));
  return dataBytes >= kWindowsForThreads * window;
}

ThreadPlan PlanThreads(const ThreadNeeds& needs) {
  ThreadPlan plan;
  const int budget = ThreadBudget(needs.budget);
  if (!needs.mapped || !ThreadsPay(needs.dataBytes, needs.windowBytes)) return plan;
  if (needs.writeAheadPossible && budget >= 2) {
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

// The scan's own thread never waits long, on the medium or on its helpers,
// without the host's events step: one slow page or read, or a search held
// up by one, would freeze the percentage and the stop button for as long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavrolin::engine {

// At most this long between two steps while the scan's thread waits.
inline constexpr std::chrono::milliseconds kWaitStep{200};

// Thrown out of a wait when a stop ends the scan there and then.
struct StoppedWhileWaiting {};

class HostWait {
 public:
  using Clock = std::chrono::steady_clock;

  // On the scan's thread, while it waits for the data at offset at: the
  // events step, and what the host sees of the wait. May throw
  // StoppedWhileWaiting.
  virtual void Step(std::int64_t at) = 0;
  // Whether the data's bytes [offset, offset + count) are in memory, so that
  // the scan's thread may read them itself without waiting on the medium.
  virtual bool AtHand(std::int64_t offset, std::int64_t count) = 0;
  // When the next step is due, if the wait lasts that long.
  Clock::time_point NextStep() const { return next_; }

 protected:
  HostWait() : next_(Clock::now() + kWaitStep) {}
  ~HostWait() = default;
  void Stepped() { next_ = Clock::now() + kWaitStep; }

 private:
  Clock::time_point next_;
};

// Waits under lock until done() holds, giving wait its steps meanwhile with
// the lock let go; waits plainly where there is no wait to give steps to.
// at(): the data offset the wait has come to, asked under the lock.
template <class At, class Done>
void WaitStepping(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                  HostWait* wait, At at, Done done) {
  if (wait == nullptr) {
    changed.wait(lock, done);
    return;
  }
  while (!changed.wait_until(lock, wait->NextStep(), done)) {
    const std::int64_t where = at();
    lock.unlock();
    wait->Step(where);  // a throw leaves the lock let go, as the caller's unwinding wants
    lock.lock();
  }
}

}  // namespace tavrolin::engine

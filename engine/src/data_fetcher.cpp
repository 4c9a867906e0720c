/*
 * Passes one job at a time from a calling thread to a single helper thread, started on the first
 * call, and keeps the caller until the job has ended. Run sets job_ and Serve clears it, both
 * under mutex_ and announced through changed_, while the job itself runs with the mutex released.
 */
#include "data_fetcher.h"

#include <utility>

namespace tavrolin::engine {

DataFetcher::~DataFetcher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DataFetcher::Run(const std::function<void()>& job, std::int64_t at) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  failure_ = nullptr;
  stopping_ = false;
  job_ = &job;
  changed_.notify_all();
  const auto done = [&] { return job_ == nullptr; };
  try {
    WaitStepping(
        lock, changed_, &wait_, [at] { return at; }, done);
  } catch (...) {
    // The job works on its caller's things: it ends before they go, and
    // soon, at its next piece.
    stopping_ = true;
    if (!lock.owns_lock()) lock.lock();
    changed_.wait(lock, done);
    throw;
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void DataFetcher::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || job_ != nullptr; });
    if (job_ == nullptr) return;  // ending, with nothing left to do
    const std::function<void()>* job = job_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*job)();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Stored under the same lock that clears job_, so the caller woken by that finds the failure
    // in place.
    failure_ = failure;
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace tavrolin::engine

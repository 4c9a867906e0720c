// A helper thread that does the scan's waiting on the medium: the scan's own
// thread hands it a read or the touching of mapped pages and waits for it
// with the host's events steps, so that a slow medium never freezes the host.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "host_wait.h"

namespace tavrolin::engine {

class DataFetcher {
 public:
  explicit DataFetcher(HostWait& wait) : wait_(wait) {}
  ~DataFetcher();  // joins the helper; no job is running by then
  DataFetcher(const DataFetcher&) = delete;
  DataFetcher& operator=(const DataFetcher&) = delete;

  // Runs job on the helper (started on first use) and returns once it has,
  // rethrowing what it threw. at: the data offset it brings in, for the
  // host's steps. A stop thrown by a step is passed on once the job is done.
  void Run(const std::function<void()>& job, std::int64_t at);

  // On the helper, for a long job: true once a step threw the stop, so that
  // the job ends at its next piece rather than after every read it has left;
  // what it brought in is not used then.
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  void Serve();

  HostWait& wait_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the job given and not yet done (the helper clears it), what
  // it threw, and the end.
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr failure_;
  bool ending_ = false;
  std::atomic<bool> stopping_{false};  // set by Run's caller, read by the job
  std::thread thread_;
};

}  // namespace tavrolin::engine

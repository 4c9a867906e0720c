#include "engine/scan_threads.h"

#include <system_error>
#include <utility>

namespace tavrolin::engine {

ScanThreads::ScanThreads(int limit) : limit_(limit) {}

ScanThreads::~ScanThreads() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  given_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ScanThreads::Run(std::function<void()> task, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ > 0) {
      --idle_;  // promised this task: every queued task has a thread of its own
    } else if (static_cast<int>(threads_.size()) < limit_) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        return false;
      }
    } else {
      return false;
    }
    tasks_.push_back({std::move(task), std::move(done)});
  }
  given_.notify_one();
  return true;
}

int ScanThreads::Started() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

void ScanThreads::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    given_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // ending
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task.work();
    task.work = nullptr;  // what it holds goes before the thread counts as idle
    lock.lock();
    ++idle_;
    if (task.done) {
      lock.unlock();
      task.done();
      task.done = nullptr;  // nothing of the owner's is touched once it may be gone
      lock.lock();
    }
  }
}

bool TaskGroup::Start(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // Told once the thread is free again: a task started after Wait returns
  // finds it idle.
  const bool started = threads_.Run(std::move(task), [this] {
    std::lock_guard lock(mutex_);
    --running_;
    done_.notify_all();
  });
  if (!started) {
    std::lock_guard lock(mutex_);
    --running_;
  }
  return started;
}

void TaskGroup::Wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

int TaskGroup::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace tavrolin::engine

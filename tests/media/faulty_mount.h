// A FUSE mount of faulty_fs for one test: one file whose reads fail in one
// range, or whose server dies at an offset. Gone, with its server, when the
// object is, whatever the test did.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrolin::testing {

struct MediaFaults {
  std::int64_t badBegin = -1;  // reads touching [badBegin, badEnd) fail with EIO
  std::int64_t badEnd = -1;
  std::int64_t dieAt = -1;  // the server kills itself at the first read that reaches this
  std::int64_t delayMicroseconds = 0;  // every read answered this much later: a slow medium
};

// Starts the program arguments[0] (looked up on PATH) with its standard
// output appended to out and its standard error to err; -1 when it cannot.
pid_t Spawn(std::vector<std::string> arguments, const std::string& out, const std::string& err);

// Sends Ctrl-C (SIGINT) to pid and waits at most within for it to end, then
// kills it: its wait status, and how long it took to end. meanwhile, when
// given, runs between two looks in place of a short sleep.
struct Interrupted {
  int status = 0;
  std::chrono::milliseconds took{0};
};
Interrupted Interrupt(pid_t pid, std::chrono::seconds within,
                      const std::function<void()>& meanwhile = {});

class FaultyMount {
 public:
  // Serves source's bytes as File() under mountPoint, a folder made here.
  FaultyMount(const std::string& source, const std::string& mountPoint, MediaFaults faults);
  ~FaultyMount();
  FaultyMount(const FaultyMount&) = delete;
  FaultyMount& operator=(const FaultyMount&) = delete;

  // Empty once the file is served; otherwise why it is not.
  const std::string& Problem() const { return problem_; }
  std::string File() const { return mountPoint_ + "/data.bin"; }

 private:
  std::string mountPoint_;
  pid_t server_ = -1;
  std::string problem_;
};

}  // namespace tavrolin::testing

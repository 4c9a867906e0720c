#include "streams.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/terminal_text.h"
#include "options.h"

namespace tavrolin::cli {

void OpenMissingStandardStreams() {
#ifdef _WIN32
  // Output files are written through Win32 handles of their own, never
  // through the C runtime's descriptors, so none can take stdout's place.
#else
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor: the one that is missing.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened != descriptor) {
      // Without /dev/null the run could write a message into an output file.
      _exit(2);
    }
  }
#endif
}

namespace {

int firstWriteError = 0;

}  // namespace

void FlushStandardOutput(const std::function<bool()>& stopping) {
#ifndef _WIN32
  if (stopping && __fpending(stdout) > 0) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // A signal ends the wait at once (poll is never restarted); the lines
    // printed are short, so a writable pipe takes them without blocking.
    while (::poll(&out, 1, 100) <= 0 || (out.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
      if (stopping()) {
        __fpurge(stdout);
        return;
      }
    }
  }
#else
  static_cast<void>(stopping);
#endif
  errno = 0;
  if (std::fflush(stdout) != 0 && firstWriteError == 0) firstWriteError = errno;
}

bool StandardOutputFailed() {
  FlushStandardOutput();
  return std::ferror(stdout) != 0;
}

bool FinishStandardOutput() {
  FlushStandardOutput();
  if (std::ferror(stdout) == 0) return true;
  const int code = firstWriteError;
  if (code != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgramName, std::strerror(code));
  } else {
    std::fprintf(stderr, "%s: write error\n", kProgramName);
  }
  return false;
}

void PrintPathReason(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgramName, console::ForStream(stderr, path).c_str(),
               reason.c_str());
  std::fflush(stderr);
}

}  // namespace tavrolin::cli

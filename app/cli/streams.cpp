#include "streams.h"

#ifndef _WIN32
#include <fcntl.h>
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

void FlushStandardOutput() {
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

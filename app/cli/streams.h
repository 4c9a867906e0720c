// The command line's standard streams: made safe at start, checked at the end.
#pragma once

#include <functional>
#include <string>

namespace tavrolin::cli {

// Opens /dev/null on any of descriptors 0, 1 and 2 that the program was
// started without, so that no file it creates later takes their place.
void OpenMissingStandardStreams();

// Flushes stdout, keeping the reason of its first failure for the end.
// stopping, where given: true once the run is to stop; while stdout is a
// pipe that takes nothing more, what waits for it is then dropped, so that
// a stop is never held up by a reader that does not read.
void FlushStandardOutput(const std::function<bool()>& stopping = {});

// Flushes stdout; true when any write to it failed so far.
bool StandardOutputFailed();

// Flushes stdout; when any write to it failed, says so on stderr
// ("tavrolin: write error: REASON") and returns false.
bool FinishStandardOutput();

// "tavrolin: PATH: REASON" on stderr, the path shown safely on a terminal.
void PrintPathReason(const std::string& path, const std::string& reason);

}  // namespace tavrolin::cli

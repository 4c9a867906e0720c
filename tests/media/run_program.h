// A program run to its end for the media tests, its output kept.
#pragma once

#include <string>
#include <vector>

namespace tavrolin::testing {

struct Outcome {
  int status = -1;  // the exit status; -1 when ended by a signal
  std::string out;
  std::string err;  // standard error, and the signal that ended the program
};

// Runs arguments (the program first, looked up on PATH when it has no folder)
// with its standard output and error in files of folder, and waits for it.
Outcome RunProgram(std::vector<std::string> arguments, const std::string& folder);

// The whole of a file; empty when there is none.
std::string Slurp(const std::string& path);

}  // namespace tavrolin::testing

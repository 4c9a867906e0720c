/*
 * Runs one program to its end and hands back its exit status and output. The output goes through
 * two files in the caller's folder, read once the child has ended, so a long output cannot block
 * the child on a full pipe while it is waited for.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tavrolin::testing {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome RunProgram(std::vector<std::string> arguments, const std::string& folder) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string out = folder + "/stdout";
  const std::string err = folder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncated, so that a second run in the same folder does not show the first one's output.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  Outcome outcome;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Signal 9 gives status -1 and an err that begins "killed by signal 9"; the program's own
    // standard error is appended to it below.
    if (WIFSIGNALED(status)) outcome.err = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = Slurp(out);
  outcome.err += Slurp(err);
  return outcome;
}

}  // namespace tavrolin::testing

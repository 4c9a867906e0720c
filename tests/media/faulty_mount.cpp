/*
 * Starts a FUSE server as a child process, waits until its file shows, and takes server and mount
 * away at the end. The constructor polls the file and the child in turn and leaves a reason in
 * problem_ where serving fails; the destructor runs either way and signals the server just while
 * server_ is above zero, that is, not yet reaped. Spawn and Interrupt also serve tests that start
 * and stop a program themselves.
 */
#include "faulty_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace tavrolin::testing {
namespace {

// Looks every 5 ms and reaps the child, so after true its pid must not be signalled again. A
// waitpid error, such as no such child, counts as exited too.
bool Exited(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

pid_t Spawn(std::vector<std::string> arguments, const std::string& out, const std::string& err) {
  // The pointers lead into the by-value arguments, which stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), kFlags, 0644);
  // One file for both is opened once and duplicated, after descriptor 1 exists: the actions run in
  // the order they were added.
  if (err == out) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), kFlags, 0644);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Interrupted Interrupt(pid_t pid, std::chrono::seconds within,
                      const std::function<void()>& meanwhile) {
  ::kill(pid, SIGINT);
  const auto sent = std::chrono::steady_clock::now();
  Interrupted interrupted;
  bool reaped = false;
  // The child is looked at before the clock, so an end during the last pause still counts.
  while (!(reaped = ::waitpid(pid, &interrupted.status, WNOHANG) == pid) &&
         std::chrono::steady_clock::now() - sent < within) {
    if (meanwhile) {
      meanwhile();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Taken before the SIGKILL below, so a program that had to be killed shows at least within.
  interrupted.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - sent);
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &interrupted.status, 0);
  }
  return interrupted;
}

FaultyMount::FaultyMount(const std::string& source, const std::string& mountPoint,
                         MediaFaults faults)
    : mountPoint_(mountPoint) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    problem_ = "no usable /dev/fuse here, so no FUSE file system can be mounted";
    return;
  }
  ::mkdir(mountPoint_.c_str(), 0755);
  // Beside the mount point, not in it, where the mount would hide it.
  const std::string log = mountPoint_ + ".log";
  server_ = Spawn(
      {FAULTY_FS_BINARY, source, std::to_string(faults.badBegin), std::to_string(faults.badEnd),
       std::to_string(faults.dieAt), mountPoint_, std::to_string(faults.delayMicroseconds)},
      log, log);
  if (server_ < 0) {
    problem_ = "faulty_fs could not be started";
    return;
  }
  // Served once the file shows; the server gives up at once when it cannot mount.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    struct stat info {};
    if (::stat(File().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return;
    int status = 0;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      // Reaped: the destructor must not signal a pid the system may have given to another process.
      server_ = -1;
      problem_ = "mounting a FUSE file system is not possible here: " + Slurp(log);
      return;
    }
    if (std::chrono::steady_clock::now() > until) {
      problem_ = "faulty_fs did not serve its file within 20 s: " + Slurp(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FaultyMount::~FaultyMount() {
  if (server_ > 0) {
    // A live server unmounts as it ends; a dead one leaves that to us.
    ::kill(server_, SIGTERM);
    if (!Exited(server_, std::chrono::seconds(10))) {
      ::kill(server_, SIGKILL);
      Exited(server_, std::chrono::seconds(10));
    }
  }
  // Lazy (-z), so that a mount still in use is detached as well; rmdir needs it gone.
  pid_t unmount = Spawn({"fusermount3", "-u", "-z", mountPoint_}, "/dev/null", "/dev/null");
  if (unmount > 0) Exited(unmount, std::chrono::seconds(10));
  ::rmdir(mountPoint_.c_str());
}

}  // namespace tavrolin::testing

/*
 * Guards a file with an exclusive, non-blocking flock whose life is that of the caller's
 * descriptor; -1 means no lock is kept.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tavrolin::qtforms {

std::string DefaultInstanceLockFile() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/tavrolin.lock";
  return "/tmp/tavrolin-" + std::to_string(getuid()) + ".lock";
}

bool TakeInstanceLock(const std::string& file, int& descriptor) {
  ReleaseInstanceLock(descriptor);
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  // LOCK_NB answers at once instead of waiting. Errors other than EWOULDBLOCK return true with
  // descriptor still -1.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  // The holder's pid, for whoever looks; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = write(fd, pid.data(), pid.size());
  }
  descriptor = fd;
  return true;
}

// Closing the descriptor gives up the lock; the file itself stays. A repeated call finds -1 and
// does nothing.
void ReleaseInstanceLock(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

}  // namespace tavrolin::qtforms

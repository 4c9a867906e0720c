// One copy of the program per user session, by a lock on a file.
#pragma once

#include <string>

namespace tavrolin::qtforms {

// tavrolin.lock in $XDG_RUNTIME_DIR, or a per-user name in /tmp without one.
std::string DefaultInstanceLockFile();

// Takes the lock for the life of the process (descriptor keeps it). The kernel
// drops it when the process ends, however it ends, so a crash leaves nothing
// that blocks the next start. False only when another process holds it; a
// file that cannot be opened at all blocks nobody.
bool TakeInstanceLock(const std::string& file, int& descriptor);
void ReleaseInstanceLock(int& descriptor);

}  // namespace tavrolin::qtforms

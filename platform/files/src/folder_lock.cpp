/*
 * The default lock, for platforms without one: always granted, excluding nobody.
 */
#include "files/file_system.h"

namespace tavrolin::files {

std::unique_ptr<FolderLock> FileSystem::LockFolder(const std::string& /*path*/) {
  return std::make_unique<FolderLock>();
}

}  // namespace tavrolin::files

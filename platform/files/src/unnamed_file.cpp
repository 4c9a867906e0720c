#include <cerrno>

#include "files/file_system.h"

namespace tavrolin::files {

std::unique_ptr<RawFile> FileSystem::CreateUnnamed(const std::string& /*folder*/) {
  return nullptr;
}

void RawFile::Publish(const std::string& path) {
  throw MakeFileError("create", path, ENOTSUP);  // no file here is ever unnamed
}

}  // namespace tavrolin::files

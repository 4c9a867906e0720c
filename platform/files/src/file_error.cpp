#include <cerrno>
#include <cstring>
#include <string>

#include "files/file_system.h"

namespace tavrolin::files {

FileError MakeFileError(std::string_view operation, std::string_view path, int code) {
  std::string what(operation);
  what += " \"";
  what += path;
  what += "\": ";
  const std::string reason = std::strerror(code);
  what += reason;
  return FileError(what, code, std::string(path), reason);
}

FileError MakeShrankError(std::string_view path) {
  std::string what("read \"");
  what += path;
  what += "\": the file shrank while it was read";
  return FileError(what, ENODATA);
}

}  // namespace tavrolin::files

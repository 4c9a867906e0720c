/*
 * Builds the errors thrown for failed file operations, with operation, quoted path and reason in
 * one message, and gives RawFile its default length check and its refusal to truncate.
 */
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
  // Copied at once, since a later strerror call may overwrite the text.
  const std::string reason = std::strerror(code);
  what += reason;
  return FileError(what, code, std::string(path), reason);
}

namespace {
constexpr const char* kShrank = "file shrank while it was read";
}  // namespace

void RawFile::CheckLength(std::int64_t length) {
  // Only a shorter file fails; one that grew passes.
  if (Length() < length) throw FileError(kShrank, ENODATA, "", kShrank);
}

void RawFile::Truncate(std::int64_t /*length*/) {
  throw FileError("this file cannot be cut short", ENOTSUP);
}

FileError MakeShrankError(std::string_view path) {
  std::string what("read \"");
  what += path;
  what += "\": ";
  what += kShrank;
  return FileError(what, ENODATA, std::string(path), kShrank);
}

}  // namespace tavrolin::files

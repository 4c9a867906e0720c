/*
 * Strips at most one trailing separator, so "/a//" in Posix style keeps one slash.
 */
#include "files/file_system.h"

namespace tavrolin::files {

std::string WithoutTrailingSeparator(std::string path, PathStyle style) {
  if (!path.empty()) {
    const char last = path.back();
    if (last == '\\' || (style == PathStyle::Posix && last == '/')) path.pop_back();
  }
  return path;
}

}  // namespace tavrolin::files

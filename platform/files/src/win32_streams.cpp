#include <cerrno>

#include "files/streams.h"

namespace tavrolin::files {

// Only standard input could be a stream here, and it is not read yet.
bool IsStream(const std::string& path) { return path == kStandardInput; }

std::unique_ptr<KeptStream> KeepStream(const std::string& path, const std::string& /*folder*/,
                                       const StreamProgress& /*progress*/) {
  throw FileError(path + ": streams are not read on this system", ENOTSUP, path,
                  "streams are not read on this system");
}

}  // namespace tavrolin::files

// Inputs that can be read only once, front to back: standard input ("-"), a
// pipe, a FIFO, a character device. Each is read to its end into a file that
// has no name, so that every later reader sees the same bytes as from a
// regular file of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"

namespace tavrolin::files {

// The name that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

// True when path is read as a stream: "-", or what it leads to is a FIFO
// (a pipe). Folders, sockets, character devices and missing names are not
// streams: the start checks say what they are.
bool IsStream(const std::string& path);

// The bytes of one stream, kept for reading again.
class KeptStream {
 public:
  virtual ~KeptStream() = default;
  virtual std::int64_t Length() const = 0;
  // A new reader of the bytes, mapped like any data file: the mapped pages
  // are the page cache's, so a long stream costs the program no more memory
  // of its own than a short one.
  virtual std::unique_ptr<RawFile> Open() = 0;
};

// Told the bytes read so far, now and then; false stops the reading.
using StreamProgress = std::function<bool(std::int64_t bytesRead)>;

// Reads the stream at path to its end into an unnamed file in folder. Null
// when progress stopped it; throws FileError when the stream cannot be read
// or the file cannot be written.
std::unique_ptr<KeptStream> KeepStream(const std::string& path, const std::string& folder,
                                       const StreamProgress& progress);

// Passes every call to inner, except that a stream it was given to keep is
// a regular file of the stream's bytes under the stream's own name.
class StreamKeepingFileSystem final : public ForwardingFileSystem {
 public:
  StreamKeepingFileSystem(FileSystem& inner, std::string folder);

  // Reads the stream at path to its end (once; again it does nothing).
  // False when progress stopped it; throws FileError as KeepStream does.
  bool Keep(const std::string& path, const StreamProgress& progress);
  bool Kept(const std::string& path) const { return kept_.contains(path); }

  std::unique_ptr<RawFile> OpenRead(const std::string& path) override;
  std::int64_t Length(const std::string& path) override;
  EntryInfo Inspect(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;

 private:
  std::string folder_;
  std::map<std::string, std::unique_ptr<KeptStream>, std::less<>> kept_;
};

}  // namespace tavrolin::files

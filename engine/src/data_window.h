// The data file as the scan sees it: the platform's mapping where there is
// one, otherwise one buffer refilled by large reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "data_fetcher.h"
#include "files/file_system.h"
#include "host_wait.h"

namespace tavrolin::engine {

// Told of every read of the data file, in the order they are made.
class ReadWatcher {
 public:
  virtual void Read(std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~ReadWatcher() = default;
};

// Knows which mapped bytes another reader has read already, so that they
// are in memory: the search ahead of the scan.
class ReadBefore {
 public:
  // Whether every byte of [from, end) has been read; on the scan's thread.
  virtual bool HasRead(std::int64_t from, std::int64_t end) = 0;

 protected:
  ~ReadBefore() = default;
};

class DataWindow {
 public:
  // length: the data file's length as taken at the start; reads stop there
  // unless a caller asks for bytes beyond it (those come back as zeros).
  // wait, where given: a file on a medium that may keep the scan waiting is
  // read, and its mapped pages first touched, on a helper thread, while the
  // calling thread waits with wait's steps.
  DataWindow(files::RawFile& file, std::int64_t length, std::size_t chunkBytes,
             std::size_t largestRequest, HostWait* wait = nullptr);

  // The bytes from offset to the end of what is at hand, at least minimum of
  // them (minimum must not exceed largestRequest).
  std::span<const std::uint8_t> From(std::int64_t offset, std::size_t minimum);
  // The bytes [offset, offset + count); count must not exceed largestRequest.
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count);
  // The mapped bytes [offset, offset + count), or none when the file is not
  // mapped or the range runs past the mapping.
  std::span<const std::uint8_t> Mapped(std::int64_t offset, std::size_t count) const;
  // Brings the mapped bytes [from, end) into memory, so that reading them
  // cannot keep the caller waiting on the medium; From and At do it
  // themselves, callers of Mapped before they read.
  void Ready(std::int64_t from, std::int64_t end);
  // Reads [offset, offset + out.size()) from the file itself into out,
  // bypassing the window's buffer.
  void ReadInto(std::int64_t offset, std::span<std::uint8_t> out);
  // Throws files::FileError when a page of the mapping before end failed to
  // read: it stands as zeros. Cheap; a read that comes up short throws at once.
  void Check(std::int64_t end);
  // Throws files::FileError when the file is now shorter than the length
  // taken at the start. A system call: for the end of the scan.
  void CheckLength();
  // The same for the bytes before end only: before and after bytes are
  // written, a system call beside a much larger one.
  void CheckLength(std::int64_t end);
  // How far the bytes before end read well: end, or the first byte known to
  // have failed. No system call.
  std::int64_t ReadWellUpTo(std::int64_t end);
  // How far the bytes before end are still good: end, or the first byte that
  // failed to read or that the file no longer holds.
  std::int64_t GoodUpTo(std::int64_t end);
  // From now on, watcher is told of each read that succeeds; null: none.
  void Watch(ReadWatcher* watcher) { watcher_ = watcher; }
  // From now on, Ready takes what reader has read as in memory without
  // asking the system; null: it always asks.
  void Trust(ReadBefore* reader) { readBefore_ = reader; }

 private:
  void Fill(std::int64_t offset, std::size_t count);
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out);

  files::RawFile& file_;
  std::int64_t length_;
  std::size_t chunkBytes_;
  std::size_t capacity_;
  std::span<const std::uint8_t> mapped_;  // the mapping, cut to length_
  std::vector<std::uint8_t> buffer_;      // for reads, allocated on first use
  std::int64_t base_ = 0;                 // file offset of buffer_[0]
  std::size_t held_ = 0;                  // valid bytes in buffer_
  std::int64_t filePosition_ = 0;
  ReadWatcher* watcher_ = nullptr;
  // Where the medium may keep the scan waiting: the helper, and the mapped
  // bytes known to be in memory, [readyFrom_, readyTo_).
  std::optional<DataFetcher> fetcher_;
  std::int64_t readyFrom_ = 0;
  std::int64_t readyTo_ = 0;
  ReadBefore* readBefore_ = nullptr;
};

}  // namespace tavrolin::engine

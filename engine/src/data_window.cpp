#include "data_window.h"

#include <algorithm>
#include <cstring>

namespace tavrolin::engine {

DataWindow::DataWindow(files::RawFile& file, std::int64_t length, std::size_t chunkBytes,
                       std::size_t largestRequest)
    : file_(file),
      length_(length),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      buffer_(std::max(chunkBytes_, largestRequest)) {}

std::int64_t DataWindow::Find(std::uint8_t byte, std::int64_t from, std::int64_t to) {
  while (from < to) {
    if (from < base_ || from >= base_ + static_cast<std::int64_t>(held_)) {
      Fill(from, 1);
    }
    std::int64_t end = std::min(to, base_ + static_cast<std::int64_t>(held_));
    const std::uint8_t* start = buffer_.data() + (from - base_);
    const void* hit = std::memchr(start, byte, static_cast<std::size_t>(end - from));
    if (hit != nullptr) return from + (static_cast<const std::uint8_t*>(hit) - start);
    from = end;
  }
  return -1;
}

std::span<const std::uint8_t> DataWindow::At(std::int64_t offset, std::size_t count) {
  auto wanted = static_cast<std::int64_t>(count);
  if (offset < base_ || offset + wanted > base_ + static_cast<std::int64_t>(held_)) {
    Fill(offset, count);
  }
  return {buffer_.data() + (offset - base_), count};
}

void DataWindow::Fill(std::int64_t offset, std::size_t count) {
  // A whole chunk, but not past the data's end unless the caller needs it.
  std::int64_t remaining = std::max<std::int64_t>(length_ - offset, 0);
  std::size_t size = std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(
                                         static_cast<std::int64_t>(chunkBytes_), remaining)));
  size = std::min(size, buffer_.size());
  held_ = 0;  // nothing is valid if the read fails
  if (filePosition_ != offset) file_.Seek(offset);
  filePosition_ = -1;
  file_.Read({buffer_.data(), size});
  filePosition_ = offset + static_cast<std::int64_t>(size);
  base_ = offset;
  held_ = size;
}

}  // namespace tavrolin::engine

#include "data_window.h"

#include <algorithm>
#include <cerrno>

namespace tavrolin::engine {

DataWindow::DataWindow(files::RawFile& file, std::int64_t length, std::size_t chunkBytes,
                       std::size_t largestRequest)
    : file_(file),
      length_(length),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      capacity_(std::max(chunkBytes_, largestRequest)) {
  mapped_ = file_.Map();
  if (static_cast<std::int64_t>(mapped_.size()) > length_) {
    mapped_ = mapped_.first(static_cast<std::size_t>(std::max<std::int64_t>(length_, 0)));
  }
}

std::span<const std::uint8_t> DataWindow::From(std::int64_t offset, std::size_t minimum) {
  auto wanted = static_cast<std::int64_t>(minimum);
  if (offset + wanted <= static_cast<std::int64_t>(mapped_.size())) {
    return mapped_.subspan(static_cast<std::size_t>(offset));
  }
  if (offset < base_ || offset + wanted > base_ + static_cast<std::int64_t>(held_)) {
    Fill(offset, minimum);
  }
  return {buffer_.data() + (offset - base_), held_ - static_cast<std::size_t>(offset - base_)};
}

std::span<const std::uint8_t> DataWindow::At(std::int64_t offset, std::size_t count) {
  return From(offset, count).first(count);
}

std::span<const std::uint8_t> DataWindow::Mapped(std::int64_t offset, std::size_t count) const {
  if (offset < 0 ||
      offset + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(mapped_.size())) {
    return {};
  }
  return mapped_.subspan(static_cast<std::size_t>(offset), count);
}

void DataWindow::Check(std::int64_t end) { file_.CheckIntact(std::min(end, length_)); }

void DataWindow::CheckLength() { file_.CheckLength(length_); }

void DataWindow::CheckLength(std::int64_t end) { file_.CheckLength(std::min(end, length_)); }

std::int64_t DataWindow::GoodUpTo(std::int64_t end) {
  std::int64_t good = end;
  const std::int64_t damaged = file_.DamagedFrom();
  if (damaged >= 0) good = std::min(good, damaged);
  try {
    const std::int64_t now = file_.Length();
    if (now < std::min(end, length_)) good = std::min(good, now);
  } catch (const files::FileError&) {
    // Its length unknown now: what the checks said stands.
  }
  return good;
}

void DataWindow::ReadInto(std::int64_t offset, std::span<std::uint8_t> out) {
  if (filePosition_ != offset) file_.Seek(offset);
  filePosition_ = -1;
  std::size_t got = file_.Read(out);
  filePosition_ = offset + static_cast<std::int64_t>(out.size());
  // Fewer bytes than the data held at the start: the file was cut short.
  std::int64_t expected =
      std::clamp<std::int64_t>(length_ - offset, 0, static_cast<std::int64_t>(out.size()));
  if (static_cast<std::int64_t>(got) < expected) {
    file_.CheckLength(offset + expected);
    // And grew again since.
    throw files::FileError("the data file came up short", ENODATA, "", "file came up short");
  }
}

void DataWindow::Fill(std::int64_t offset, std::size_t count) {
  if (buffer_.empty()) buffer_.resize(capacity_);
  // A whole chunk, but not past the data's end unless the caller needs it.
  std::int64_t remaining = std::max<std::int64_t>(length_ - offset, 0);
  std::size_t size = std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(
                                         static_cast<std::int64_t>(chunkBytes_), remaining)));
  size = std::min(size, buffer_.size());
  held_ = 0;  // nothing is valid if the read fails
  ReadInto(offset, {buffer_.data(), size});
  base_ = offset;
  held_ = size;
}

}  // namespace tavrolin::engine

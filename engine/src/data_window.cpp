#include "data_window.h"

#include <algorithm>
#include <cerrno>

namespace tavrolin::engine {

namespace {

// Mapped bytes brought in at once: large enough that the scan seldom asks,
// small enough that one piece of a slow medium holds up a stop but briefly.
constexpr std::int64_t kReadyPiece = std::int64_t{1} << 20;

// What the helper reads or touches between two looks at a stop: about one
// request of a slow medium (a FUSE server's largest read), so that a stop
// waits for that one and not for every request of a piece or a chunk.
constexpr std::size_t kStopStep = std::size_t{128} << 10;

}  // namespace

DataWindow::DataWindow(files::RawFile& file, std::int64_t length, std::size_t chunkBytes,
                       std::size_t largestRequest, HostWait* wait)
    : file_(file),
      length_(length),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      capacity_(std::max(chunkBytes_, largestRequest)) {
  mapped_ = file_.Map();
  if (static_cast<std::int64_t>(mapped_.size()) > length_) {
    mapped_ = mapped_.first(static_cast<std::size_t>(std::max<std::int64_t>(length_, 0)));
  }
  if (wait != nullptr && file_.MayWait()) fetcher_.emplace(*wait);
}

std::span<const std::uint8_t> DataWindow::From(std::int64_t offset, std::size_t minimum) {
  auto wanted = static_cast<std::int64_t>(minimum);
  if (offset + wanted <= static_cast<std::int64_t>(mapped_.size())) {
    Ready(offset, offset + std::max<std::int64_t>(wanted, 1));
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

std::int64_t DataWindow::ReadWellUpTo(std::int64_t end) {
  const std::int64_t damaged = file_.DamagedFrom();
  return damaged >= 0 ? std::min(end, damaged) : end;
}

std::int64_t DataWindow::GoodUpTo(std::int64_t end) {
  std::int64_t good = ReadWellUpTo(end);
  try {
    const std::int64_t now = file_.Length();
    if (now < std::min(end, length_)) good = std::min(good, now);
  } catch (const files::FileError&) {
    // Its length unknown now: what the checks said stands.
  }
  return good;
}

void DataWindow::Ready(std::int64_t from, std::int64_t end) {
  if (!fetcher_ || (from >= readyFrom_ && end <= readyTo_)) return;
  const auto mappedEnd = static_cast<std::int64_t>(mapped_.size());
  end = std::min(end, mappedEnd);
  if (from < 0 || from >= end) return;
  // On from the bytes known to be in, or afresh where the scan jumped.
  const bool onwards = from >= readyFrom_ && from <= readyTo_;
  const std::int64_t begin = onwards ? readyTo_ : from;
  const std::int64_t pieceEnd = std::min(mappedEnd, std::max(end, begin + kReadyPiece));
  // Asking the system walks the piece page by page; what the search has
  // read is in memory without asking.
  const bool read = readBefore_ != nullptr && readBefore_->HasRead(begin, pieceEnd);
  if (!read && !file_.AtHand(begin, pieceEnd - begin)) {
    const std::span<const std::uint8_t> piece = mapped_.subspan(
        static_cast<std::size_t>(begin), static_cast<std::size_t>(pieceEnd - begin));
    fetcher_->Run(
        [this, piece] {
          // A page that fails reads as zeros, noted for Check, as anywhere.
          constexpr std::size_t kPage = 4096;
          for (std::size_t at = 0; at < piece.size(); at += kPage) {
            if (at % kStopStep == 0 && at > 0 && fetcher_->Stopping()) return;
            static_cast<void>(*static_cast<const volatile std::uint8_t*>(&piece[at]));
          }
          static_cast<void>(*static_cast<const volatile std::uint8_t*>(&piece.back()));
        },
        begin);
  }
  if (!onwards) readyFrom_ = from;
  readyTo_ = pieceEnd;
}

void DataWindow::ReadInto(std::int64_t offset, std::span<std::uint8_t> out) {
  if (filePosition_ != offset) file_.Seek(offset);
  filePosition_ = -1;
  std::size_t got = ReadAt(offset, out);
  filePosition_ = offset + static_cast<std::int64_t>(out.size());
  // Fewer bytes than the data held at the start: the file was cut short.
  std::int64_t expected =
      std::clamp<std::int64_t>(length_ - offset, 0, static_cast<std::int64_t>(out.size()));
  if (static_cast<std::int64_t>(got) < expected) {
    file_.CheckLength(offset + expected);
    // And grew again since.
    throw files::FileError("the data file came up short", ENODATA, "", "file came up short");
  }
  if (watcher_ != nullptr) watcher_->Read(offset, out);
}

void DataWindow::Fill(std::int64_t offset, std::size_t count) {
  if (buffer_.empty()) buffer_.resize(capacity_);
  // A whole chunk, but not past the data's end unless the caller needs it.
  std::int64_t remaining = std::max<std::int64_t>(length_ - offset, 0);
  // With 4096-byte chunks and 100 bytes remaining, a count of 20 reads 100 and a count of 200
  // reads 200.
  std::size_t size = std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(
                                         static_cast<std::int64_t>(chunkBytes_), remaining)));
  size = std::min(size, buffer_.size());
  held_ = 0;  // nothing is valid if the read fails
  ReadInto(offset, {buffer_.data(), size});
  base_ = offset;
  held_ = size;
}

// The file's own read, on the helper where the medium may keep it waiting.
std::size_t DataWindow::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
  if (!fetcher_) return file_.Read(out);
  std::size_t got = 0;
  fetcher_->Run(
      [&] {
        // In steps, each read on from the last, as one read of it all would be.
        for (std::size_t at = 0; at < out.size() && !fetcher_->Stopping(); at += kStopStep) {
          got += file_.Read(out.subspan(at, std::min(kStopStep, out.size() - at)));
        }
      },
      offset);
  return got;
}

}  // namespace tavrolin::engine

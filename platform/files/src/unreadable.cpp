#include "files/unreadable.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace tavrolin::files {

void UnreadableLog::Begin(std::string source, std::int64_t length) {
  if (begun_) earlier_.push_back({std::move(source_), length_, std::move(ranges_)});
  source_ = std::move(source);
  length_ = length;
  ranges_.clear();
  begun_ = true;
}

std::vector<FileRanges> UnreadableLog::Files() const {
  std::vector<FileRanges> files = earlier_;
  if (begun_) files.push_back({source_, length_, ranges_});
  return files;
}

void UnreadableLog::Add(UnreadableRange range) {
  if (range.end <= range.begin) return;
  std::vector<UnreadableRange> next;
  next.reserve(ranges_.size() + 2);
  if (range.tried) {
    // Bytes tried and failed are that from now on, whatever was said of them.
    for (const UnreadableRange& held : ranges_) {
      if (held.end <= range.begin || held.begin >= range.end) {
        next.push_back(held);
        continue;
      }
      if (held.begin < range.begin) next.push_back({held.begin, range.begin, held.tried});
      if (held.end > range.end) next.push_back({range.end, held.end, held.tried});
    }
    next.push_back(range);
  } else {
    // Untried bytes only fill the gaps between what is known.
    std::int64_t at = range.begin;
    for (const UnreadableRange& held : ranges_) {
      next.push_back(held);
      if (held.end <= at || held.begin >= range.end) continue;
      if (held.begin > at) next.push_back({at, held.begin, false});
      at = std::max(at, held.end);
    }
    if (at < range.end) next.push_back({at, range.end, false});
  }
  std::sort(next.begin(), next.end(),
            [](const UnreadableRange& a, const UnreadableRange& b) { return a.begin < b.begin; });
  ranges_.clear();
  for (const UnreadableRange& piece : next) {
    if (!ranges_.empty() && ranges_.back().tried == piece.tried &&
        ranges_.back().end == piece.begin) {
      ranges_.back().end = piece.end;
    } else {
      ranges_.push_back(piece);
    }
  }
}

std::vector<UnreadableRange> UnreadableLog::Within(std::int64_t begin, std::int64_t end) const {
  std::vector<UnreadableRange> cut;
  for (const UnreadableRange& range : ranges_) {
    if (range.end <= begin || range.begin >= end) continue;
    cut.push_back({std::max(range.begin, begin), std::min(range.end, end), range.tried});
  }
  return cut;
}

std::int64_t UnreadableLog::Bytes(const std::vector<UnreadableRange>& ranges) {
  std::int64_t total = 0;
  for (const UnreadableRange& range : ranges) total += range.end - range.begin;
  return total;
}

std::int64_t UnreadableLog::Bytes() const { return Bytes(ranges_); }

namespace {

// Bytes asked for at once while no failure is near; a failure inside is
// then looked for sector by sector.
constexpr std::int64_t kPieceBytes = 64 << 10;

class SkippingFile final : public RawFile {
 public:
  SkippingFile(std::unique_ptr<RawFile> inner, UnreadableLog& log, SkipSteps steps)
      : inner_(std::move(inner)),
        log_(log),
        steps_(steps),
        sector_(std::max<std::int64_t>(inner_->SectorSize(), 1)),
        length_(inner_->Length()),
        step_(steps.firstStep) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::int64_t from = position_;
    position_ += static_cast<std::int64_t>(buffer.size());
    const std::int64_t dataEnd = std::min(position_, length_);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    if (dataEnd <= from) return 0;
    std::int64_t at = from;
    while (at < dataEnd) {
      // Bytes already known to be unreadable read as zeros again, untried,
      // so that every reader of them sees the same.
      const std::int64_t known = KnownEnd(at);
      if (known > at) {
        at = std::min(known, dataEnd);
        continue;
      }
      const std::int64_t free = std::min(dataEnd, NextKnown(at));
      if (inARow_ == 0) {
        const std::int64_t pieceEnd = std::min(free, (at / kPieceBytes + 1) * kPieceBytes);
        if (TryRead(at, pieceEnd, buffer, from)) {
          at = pieceEnd;
          continue;
        }
      }
      const std::int64_t sectorEnd = std::min(free, (at / sector_ + 1) * sector_);
      if (TryRead(at, sectorEnd, buffer, from)) {
        inARow_ = 0;
        step_ = steps_.firstStep;
        at = sectorEnd;
        continue;
      }
      log_.Add({at, sectorEnd, true});
      inARow_ += sectorEnd - at;
      at = sectorEnd;
      // The skip may run past this read: the next read then passes over it
      // untried, so the step keeps growing whatever the readers' requests,
      // and stays on whole sectors.
      const std::int64_t skipLimit = std::min(length_, NextKnown(at));
      if (inARow_ >= steps_.triedInARow && at < skipLimit) {
        const std::int64_t skipEnd = std::min(skipLimit, at + step_);
        log_.Add({at, skipEnd, false});
        at = skipEnd;
        step_ = std::min(step_ * 2, steps_.largestStep);
      }
    }
    return static_cast<std::size_t>(dataEnd - from);
  }

  void Write(std::span<const std::uint8_t> /*data*/) override {
    throw FileError("a data file is only read", EBADF);
  }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    if (offset < 0) throw FileError("seek before the start", EINVAL);
    position_ = offset;
  }
  std::int64_t Length() override { return inner_->Length(); }
  void Close() override { inner_->Close(); }
  void CheckLength(std::int64_t length) override { inner_->CheckLength(length); }
  std::int64_t SectorSize() override { return sector_; }
  bool ChangedSinceOpen() override { return inner_->ChangedSinceOpen(); }
  bool MayWait() const override { return inner_->MayWait(); }

 private:
  // The end of the logged range that holds at; at itself when none does.
  std::int64_t KnownEnd(std::int64_t at) const {
    for (const UnreadableRange& range : log_.Ranges()) {
      if (range.begin > at) break;
      if (range.end > at) return range.end;
    }
    return at;
  }
  std::int64_t NextKnown(std::int64_t at) const {
    for (const UnreadableRange& range : log_.Ranges()) {
      if (range.begin > at) return range.begin;
    }
    return length_;
  }

  // Reads [begin, end) into its place in buffer; false when the medium
  // could not give it. A file cut short throws as it always has.
  bool TryRead(std::int64_t begin, std::int64_t end, std::span<std::uint8_t> buffer,
               std::int64_t bufferStart) {
    auto part = buffer.subspan(static_cast<std::size_t>(begin - bufferStart),
                               static_cast<std::size_t>(end - begin));
    try {
      inner_->Seek(begin);
      const std::size_t got = inner_->Read(part);
      if (static_cast<std::int64_t>(got) == end - begin) return true;
    } catch (const FileError&) {
      // Looked at below: the medium, or the file's end moved.
    }
    std::fill(part.begin(), part.end(), std::uint8_t{0});
    if (Shorter(end)) inner_->CheckLength(end);
    return false;
  }

  // Whether the file now ends before end; a file whose length cannot be
  // learned any more (a device gone) is the medium's failure, not a cut.
  bool Shorter(std::int64_t end) {
    try {
      return inner_->Length() < end;
    } catch (const FileError&) {
      return false;
    }
  }

  std::unique_ptr<RawFile> inner_;
  UnreadableLog& log_;
  SkipSteps steps_;
  std::int64_t sector_;
  std::int64_t length_;
  std::int64_t position_ = 0;
  std::int64_t inARow_ = 0;  // bytes failed in a row since the last good read
  std::int64_t step_;        // the next skip over a failing area
};

std::string Hex(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, static_cast<std::uint64_t>(value));
  return text;
}

}  // namespace

std::unique_ptr<RawFile> SkippingUnreadable(std::unique_ptr<RawFile> file, UnreadableLog& log,
                                            SkipSteps steps) {
  return std::make_unique<SkippingFile>(std::move(file), log, steps);
}

std::string RescueMap(const std::vector<UnreadableRange>& ranges, std::int64_t length,
                      std::string_view commandLine) {
  std::string map = "# Mapfile. Created by Tavrolin\n# Command line: ";
  for (char c : commandLine) map += c == '\n' || c == '\r' ? ' ' : c;
  map += "\n# current_pos  current_status  current_pass\n0x00000000     +               1\n";
  map += "#      pos        size  status\n";
  const auto line = [&map](std::int64_t begin, std::int64_t end, char status) {
    if (end <= begin) return;
    map += Hex(begin) + "  " + Hex(end - begin) + "  " + status + "\n";
  };
  std::int64_t at = 0;
  for (const UnreadableRange& range : ranges) {
    if (range.begin >= length) break;
    line(at, range.begin, '+');
    line(range.begin, std::min(range.end, length), range.tried ? '-' : '?');
    at = std::min(range.end, length);
  }
  line(at, length, '+');
  return map;
}

}  // namespace tavrolin::files

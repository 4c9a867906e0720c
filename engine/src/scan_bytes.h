// The data file as a chunk walk reads it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "candidate_finder.h"
#include "data_window.h"
#include "engine/wave_walk.h"
#include "tag_finder.h"

namespace tavrolin::engine {

// The data file through the scan's window, cut at length.
class WindowBytes final : public ByteSource {
 public:
  WindowBytes(DataWindow& window, std::int64_t length, std::int64_t fileLength)
      : window_(window), length_(length), fileLength_(fileLength) {}

  std::int64_t Length() const override { return length_; }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    return window_.At(offset, count);
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    // Placeholder sizes ask again and again from nearby offsets: no tag lies
    // in [lastFrom_, lastAnswer_), so one search serves them all.
    if (from >= lastFrom_ && from <= lastAnswer_) return lastAnswer_;
    TagFinder finder(window_, fileLength_, from);
    const std::int64_t tag = finder.Next(length_);
    lastFrom_ = from;
    lastAnswer_ = tag < 0 ? length_ : tag;
    return lastAnswer_;
  }

 private:
  DataWindow& window_;
  std::int64_t length_;
  std::int64_t fileLength_;
  std::int64_t lastFrom_ = 1;
  std::int64_t lastAnswer_ = 0;
};

// The data file, with the tag and the bytes the search kept after it served
// from the candidate: the walk of a false start rarely needs more, and the
// data there is no longer in the cache.
class KeptBytes final : public ByteSource {
 public:
  KeptBytes(WindowBytes& bytes, const Candidate& found) : bytes_(bytes), offset_(found.offset) {
    const Tag& tag = kFamilyTags.at(found.tag);
    std::copy(tag.begin(), tag.end(), kept_.begin());
    std::copy(found.after.begin(), found.after.end(), kept_.begin() + 4);
  }

  std::int64_t Length() const override { return bytes_.Length(); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    const std::int64_t from = offset - offset_;
    if (from >= 0 && from + static_cast<std::int64_t>(count) <= std::ssize(kept_)) {
      return {kept_.data() + from, count};
    }
    return bytes_.At(offset, count);
  }
  std::int64_t NextFamilyTag(std::int64_t from) override { return bytes_.NextFamilyTag(from); }

 private:
  WindowBytes& bytes_;
  std::int64_t offset_;
  std::array<std::uint8_t, 4 + Candidate::kAfterBytes> kept_{};
};

// The mapped data as a walk on a worker thread reads it: zeros past the end.
// A search for the next tag goes at most reach bytes; a walk that needed
// more is left in doubt (Unsure), for the scan to walk again itself.
class MappedBytes final : public ByteSource {
 public:
  explicit MappedBytes(std::span<const std::uint8_t> data,
                       std::int64_t reach = std::numeric_limits<std::int64_t>::max())
      : data_(data), reach_(reach) {}

  std::int64_t Length() const override { return static_cast<std::int64_t>(data_.size()); }
  std::span<const std::uint8_t> At(std::int64_t offset, std::size_t count) override {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (offset + static_cast<std::int64_t>(count) <= size) {
      return data_.subspan(static_cast<std::size_t>(offset), count);
    }
    padded_.fill(0);
    if (offset < size) {
      std::copy(data_.begin() + offset, data_.end(), padded_.begin());
    }
    return {padded_.data(), count};
  }
  std::int64_t NextFamilyTag(std::int64_t from) override {
    // Placeholder sizes ask again and again from nearby offsets: no tag lies
    // in [lastFrom_, lastAnswer_), so one search serves them all.
    if (from >= lastFrom_ && from <= lastAnswer_) return lastAnswer_;
    const std::int64_t end = from < Length() - reach_ ? from + reach_ : Length();
    FinderOptions search;
    search.tags = FamilyTags();
    std::vector<Candidate> found;
    FindTags(data_, from, end, search, found, 1);
    if (found.empty() && end < Length()) {
      unsure_ = true;
      return Length();
    }
    lastFrom_ = from;
    lastAnswer_ = found.empty() ? Length() : found.front().offset;
    return lastAnswer_;
  }

  // Whether a search since the last call stopped at its reach.
  bool Unsure() { return std::exchange(unsure_, false); }

 private:
  std::span<const std::uint8_t> data_;
  std::int64_t reach_;
  std::array<std::uint8_t, kMaxRequest> padded_{};
  std::int64_t lastFrom_ = 1;
  std::int64_t lastAnswer_ = 0;
  bool unsure_ = false;
};

}  // namespace tavrolin::engine

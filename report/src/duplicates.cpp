/*
 * Looks for an earlier wave whose bytes equal a new one's, and hashes them no sooner than two
 * waves of one source share a size. The first wave of a size is kept with an empty hash, which is
 * filled in when a second of that size arrives. The groups belong to one source at a time, so a
 * match is found only while the waves of a source come one after another.
 */
#include "report/duplicates.h"

#include <algorithm>

#include "digest/sha256.h"

namespace tavrolin::report {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

}  // namespace

std::string DataSha256(files::FileSystem& fs, const std::string& path, std::int64_t offset,
                       std::int64_t count) {
  try {
    const std::unique_ptr<files::RawFile> file = fs.OpenRead(path);
    file->Seek(offset);
    digest::Sha256 hash;
    std::vector<std::uint8_t> buffer(kReadChunk);
    while (count > 0) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
      // Past the end the file layer reads zeros, as a run writes them.
      file->Read({buffer.data(), want});
      hash.Update({buffer.data(), want});
      count -= static_cast<std::int64_t>(want);
    }
    return digest::ToHex(hash.Finish());
  } catch (const files::FileError&) {
    // An empty text means no hash: such a wave matches nothing, and its bytes are read again when
    // a later wave of its size is compared with it.
    return "";
  }
}

std::string ListedDuplicates::EarlierWithSameBytes(const engine::WaveRecord& wave) {
  // The stored offsets are read from wave.source further down, so they must not outlive a change
  // of source.
  if (wave.source != source_) {
    source_ = wave.source;
    bySize_.clear();
  }
  std::vector<Listed>& sameSize = bySize_[wave.outputBytes];
  Listed listed{wave.path, wave.offset, ""};
  std::string found;
  if (!sameSize.empty()) {
    listed.sha256 = DataSha256(fs_, wave.source, wave.offset, wave.outputBytes);
    for (Listed& earlier : sameSize) {
      if (earlier.sha256.empty()) {
        earlier.sha256 = DataSha256(fs_, wave.source, earlier.offset, wave.outputBytes);
      }
      if (!listed.sha256.empty() && earlier.sha256 == listed.sha256) {
        found = earlier.path;
        break;
      }
    }
  }
  // Added after the search, so that a wave is not compared with itself, and added even when it is
  // a duplicate.
  sameSize.push_back(std::move(listed));
  return found;
}

}  // namespace tavrolin::report

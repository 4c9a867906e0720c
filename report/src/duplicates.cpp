#include "report/duplicates.h"

#include <algorithm>
#include <cstdio>

#include "digest/sha256.h"
#include "encoding/utf8.h"

namespace tavrolin::report {

namespace {

bool SeekTo(std::FILE* file, std::int64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
  return _wfopen(encoding::Utf8ToWide(path).c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

std::string DataSha256(const std::string& path, std::int64_t offset, std::int64_t count) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return "";
  digest::Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  bool failed = !SeekTo(file, offset);
  while (!failed && count > 0) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    std::size_t read = std::fread(buffer.data(), 1, want, file);
    if (read < want) {
      if (std::ferror(file) != 0) {
        failed = true;
        break;
      }
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(read),
                buffer.begin() + static_cast<std::ptrdiff_t>(want), 0);
      read = want;
    }
    hash.Update({buffer.data(), read});
    count -= static_cast<std::int64_t>(read);
  }
  std::fclose(file);
  return failed ? "" : digest::ToHex(hash.Finish());
}

std::string ListedDuplicates::EarlierWithSameBytes(const std::string& source,
                                                   const engine::WaveRecord& wave) {
  if (source != source_) {
    source_ = source;
    bySize_.clear();
  }
  std::vector<Listed>& sameSize = bySize_[wave.outputBytes];
  Listed listed{wave.path, wave.offset, ""};
  std::string found;
  if (!sameSize.empty()) {
    listed.sha256 = DataSha256(source, wave.offset, wave.outputBytes);
    for (Listed& earlier : sameSize) {
      if (earlier.sha256.empty()) {
        earlier.sha256 = DataSha256(source, earlier.offset, wave.outputBytes);
      }
      if (!listed.sha256.empty() && earlier.sha256 == listed.sha256) {
        found = earlier.path;
        break;
      }
    }
  }
  sameSize.push_back(std::move(listed));
  return found;
}

}  // namespace tavrolin::report

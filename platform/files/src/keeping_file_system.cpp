/*
 * Refuses to remove files on a keep list and passes other removals to the inner file system. The
 * list is fetched at the first removal and split in two: files with an identity are sorted for
 * binary search, the rest are compared one by one through SameFile.
 */
#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/file_system.h"

namespace tavrolin::files {

std::optional<FileIdentity> FileSystem::Identify(const std::string& /*path*/) {
  return std::nullopt;
}

bool FileSystem::CanCreateIn(const std::string& /*folder*/) { return true; }

KeepingFileSystem::KeepingFileSystem(FileSystem& inner, std::function<std::vector<KeptFile>()> kept)
    : ForwardingFileSystem(inner), list_(std::move(kept)) {}

void KeepingFileSystem::Remove(const std::string& path) {
  if (const std::string* reason = KeptReason(path)) {
    throw FileError("remove \"" + path + "\": " + *reason, EPERM, path, *reason);
  }
  Inner().Remove(path);
}

const std::string* KeepingFileSystem::KeptReason(const std::string& path) {
  if (!listed_) {
    listed_ = true;
    for (KeptFile& kept : list_()) {
      if (const auto identity = Inner().Identify(kept.path)) {
        byIdentity_.emplace_back(*identity, std::move(kept.reason));
      } else {
        // No identity to sort by, as for a path that cannot be looked up yet; SameFile is asked at
        // each removal instead.
        byName_.push_back(std::move(kept));
      }
    }
    // The first of each identity keeps its reason.
    std::stable_sort(byIdentity_.begin(), byIdentity_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  if (!byIdentity_.empty()) {
    if (const auto identity = Inner().Identify(path)) {
      const auto found = std::lower_bound(
          byIdentity_.begin(), byIdentity_.end(), *identity,
          [](const auto& entry, const FileIdentity& wanted) { return entry.first < wanted; });
      // The search may stop at the next larger identity, hence the equality test. The returned
      // pointer reaches into the vector, which later calls leave unchanged.
      if (found != byIdentity_.end() && found->first == *identity) return &found->second;
    }
  }
  for (const KeptFile& kept : byName_) {
    if (Inner().SameFile(path, kept.path)) return &kept.reason;
  }
  return nullptr;
}

}  // namespace tavrolin::files

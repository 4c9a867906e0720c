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
    : inner_(inner), list_(std::move(kept)) {}

std::unique_ptr<RawFile> KeepingFileSystem::OpenRead(const std::string& path) {
  return inner_.OpenRead(path);
}
std::unique_ptr<RawFile> KeepingFileSystem::CreateNew(const std::string& path) {
  return inner_.CreateNew(path);
}
std::unique_ptr<RawFile> KeepingFileSystem::CreateUnnamed(const std::string& folder) {
  return inner_.CreateUnnamed(folder);
}
std::int64_t KeepingFileSystem::Length(const std::string& path) { return inner_.Length(path); }
EntryInfo KeepingFileSystem::Inspect(const std::string& path) { return inner_.Inspect(path); }
std::vector<FolderEntry> KeepingFileSystem::ListFolder(const std::string& folder) {
  return inner_.ListFolder(folder);
}
bool KeepingFileSystem::SameFile(const std::string& a, const std::string& b) {
  return inner_.SameFile(a, b);
}
std::optional<FileIdentity> KeepingFileSystem::Identify(const std::string& path) {
  return inner_.Identify(path);
}
bool KeepingFileSystem::CanCreateIn(const std::string& folder) {
  return inner_.CanCreateIn(folder);
}
std::unique_ptr<FolderLock> KeepingFileSystem::LockFolder(const std::string& path) {
  return inner_.LockFolder(path);
}
std::string KeepingFileSystem::Join(std::string_view dir, std::string_view name) const {
  return inner_.Join(dir, name);
}
PathStyle KeepingFileSystem::Style() const { return inner_.Style(); }

void KeepingFileSystem::Remove(const std::string& path) {
  if (const std::string* reason = KeptReason(path)) {
    throw FileError("remove \"" + path + "\": " + *reason, EPERM, path, *reason);
  }
  inner_.Remove(path);
}

const std::string* KeepingFileSystem::KeptReason(const std::string& path) {
  if (!listed_) {
    listed_ = true;
    for (KeptFile& kept : list_()) {
      if (const auto identity = inner_.Identify(kept.path)) {
        byIdentity_.emplace_back(*identity, std::move(kept.reason));
      } else {
        byName_.push_back(std::move(kept));
      }
    }
    // The first of each identity keeps its reason.
    std::stable_sort(byIdentity_.begin(), byIdentity_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  if (!byIdentity_.empty()) {
    if (const auto identity = inner_.Identify(path)) {
      const auto found = std::lower_bound(
          byIdentity_.begin(), byIdentity_.end(), *identity,
          [](const auto& entry, const FileIdentity& wanted) { return entry.first < wanted; });
      if (found != byIdentity_.end() && found->first == *identity) return &found->second;
    }
  }
  for (const KeptFile& kept : byName_) {
    if (inner_.SameFile(path, kept.path)) return &kept.reason;
  }
  return nullptr;
}

}  // namespace tavrolin::files

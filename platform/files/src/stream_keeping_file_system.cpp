#include <utility>

#include "files/streams.h"

namespace tavrolin::files {

StreamKeepingFileSystem::StreamKeepingFileSystem(FileSystem& inner, std::string folder)
    : inner_(inner), folder_(std::move(folder)) {}

bool StreamKeepingFileSystem::Keep(const std::string& path, const StreamProgress& progress) {
  if (Kept(path)) return true;
  std::unique_ptr<KeptStream> stream = KeepStream(path, folder_, progress);
  if (!stream) return false;
  kept_.emplace(path, std::move(stream));
  return true;
}

std::unique_ptr<RawFile> StreamKeepingFileSystem::OpenRead(const std::string& path) {
  if (auto found = kept_.find(path); found != kept_.end()) return found->second->Open();
  return inner_.OpenRead(path);
}
std::unique_ptr<RawFile> StreamKeepingFileSystem::CreateNew(const std::string& path) {
  return inner_.CreateNew(path);
}
std::unique_ptr<RawFile> StreamKeepingFileSystem::CreateUnnamed(const std::string& folder) {
  return inner_.CreateUnnamed(folder);
}
std::int64_t StreamKeepingFileSystem::Length(const std::string& path) {
  if (auto found = kept_.find(path); found != kept_.end()) return found->second->Length();
  return inner_.Length(path);
}
EntryInfo StreamKeepingFileSystem::Inspect(const std::string& path) {
  if (Kept(path)) return {EntryKind::Regular, EntryKind::Regular, false, false};
  return inner_.Inspect(path);
}
std::vector<FolderEntry> StreamKeepingFileSystem::ListFolder(const std::string& folder) {
  return inner_.ListFolder(folder);
}
void StreamKeepingFileSystem::Remove(const std::string& path) { inner_.Remove(path); }
// Standard input has no name that another path could share.
bool StreamKeepingFileSystem::SameFile(const std::string& a, const std::string& b) {
  if (a == kStandardInput || b == kStandardInput) return a == b;
  return inner_.SameFile(a, b);
}
std::optional<FileIdentity> StreamKeepingFileSystem::Identify(const std::string& path) {
  if (path == kStandardInput) return std::nullopt;
  return inner_.Identify(path);
}
bool StreamKeepingFileSystem::CanCreateIn(const std::string& folder) {
  return inner_.CanCreateIn(folder);
}
std::unique_ptr<FolderLock> StreamKeepingFileSystem::LockFolder(const std::string& path) {
  return inner_.LockFolder(path);
}
std::string StreamKeepingFileSystem::Join(std::string_view dir, std::string_view name) const {
  return inner_.Join(dir, name);
}
PathStyle StreamKeepingFileSystem::Style() const { return inner_.Style(); }

}  // namespace tavrolin::files

/*
 * Lets a pipe or standard input be used like a regular file: once Keep has stored its bytes under
 * a path, opening, length and inspection of that path are answered from kept_, while other paths
 * go to the inner file system.
 */
#include <utility>

#include "files/streams.h"

namespace tavrolin::files {

StreamKeepingFileSystem::StreamKeepingFileSystem(FileSystem& inner, std::string folder)
    : ForwardingFileSystem(inner), folder_(std::move(folder)) {}

bool StreamKeepingFileSystem::Keep(const std::string& path, const StreamProgress& progress) {
  // A pipe gives its bytes once, so a repeated Keep must not read it again.
  if (Kept(path)) return true;
  std::unique_ptr<KeptStream> stream = KeepStream(path, folder_, progress);
  // Null means the progress callback answered false; failures throw instead.
  if (!stream) return false;
  kept_.emplace(path, std::move(stream));
  return true;
}

std::unique_ptr<RawFile> StreamKeepingFileSystem::OpenRead(const std::string& path) {
  if (auto found = kept_.find(path); found != kept_.end()) return found->second->Open();
  return Inner().OpenRead(path);
}
std::int64_t StreamKeepingFileSystem::Length(const std::string& path) {
  if (auto found = kept_.find(path); found != kept_.end()) return found->second->Length();
  return Inner().Length(path);
}
EntryInfo StreamKeepingFileSystem::Inspect(const std::string& path) {
  // Kind and target both say regular, so callers don't see a pipe.
  if (Kept(path)) return {EntryKind::Regular, EntryKind::Regular, false, false};
  return Inner().Inspect(path);
}
// Standard input has no name that another path could share.
bool StreamKeepingFileSystem::SameFile(const std::string& a, const std::string& b) {
  if (a == kStandardInput || b == kStandardInput) return a == b;
  return Inner().SameFile(a, b);
}
std::optional<FileIdentity> StreamKeepingFileSystem::Identify(const std::string& path) {
  if (path == kStandardInput) return std::nullopt;
  return Inner().Identify(path);
}

}  // namespace tavrolin::files

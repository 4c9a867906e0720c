/*
 * Keeps each file as a shared vector of bytes in a map under its whole path, with folders, links
 * and devices in tables of their own. An open MemoryFile shares the vector with the map, so what
 * it writes shows at once in Contents and in other open files, and it can go on reading after
 * Remove. Paths are compared as plain text. Reading, Length, Inspect and SameFile follow links,
 * while creating, publishing and removing act on the name itself. Nothing here locks, so callers
 * must keep changes to the tables apart from other calls.
 */
#include "files/testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace tavrolin::files::testing {
namespace {

// "/mem/a" gives "/mem"; a path without a slash gives an empty parent.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

class MemoryFile final : public RawFile {
 public:
  // owner: set for a file made by CreateUnnamed, until Publish names it.
  MemoryFile(std::shared_ptr<MemoryFileSystem::Bytes> bytes, bool mappable,
             MemoryFileSystem* owner = nullptr)
      : bytes_(std::move(bytes)), mappable_(mappable), owner_(owner) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto& bytes = *bytes_;
    std::size_t available = 0;
    if (position_ < static_cast<std::int64_t>(bytes.size())) {
      available = std::min(buffer.size(), bytes.size() - static_cast<std::size_t>(position_));
      std::copy_n(bytes.begin() + position_, available, buffer.begin());
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(available), buffer.end(),
              std::uint8_t{0});
    // Moves by the whole buffer, not by what was there: with 10 bytes, a read of 4 from 8 returns
    // 2, zeroes the other 2 and leaves the position at 12.
    position_ += static_cast<std::int64_t>(buffer.size());
    return available;
  }

  void Write(std::span<const std::uint8_t> data) override {
    auto& bytes = *bytes_;
    std::size_t end = static_cast<std::size_t>(position_) + data.size();
    // A write past the end fills the gap with zeros: 2 bytes at 6 in a file of 4 make it 8 long.
    // Growing may move the bytes, which ends the spans Map gave out before.
    if (bytes.size() < end) bytes.resize(end);
    std::copy(data.begin(), data.end(), bytes.begin() + position_);
    position_ = static_cast<std::int64_t>(end);
  }

  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    if (offset < 0) throw MakeFileError("seek", "memory", EINVAL);
    position_ = offset;
  }
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_->size()); }
  void Close() override {}
  std::span<const std::uint8_t> Map() override {
    if (!mappable_) return {};
    return *bytes_;
  }
  // A mappable file stands for a native one.
  bool FavoursLargeWrites() const override { return mappable_; }
  void Truncate(std::int64_t length) override {
    // A greater length grows the file with zeros and a negative one empties it; the position stays
    // where it was.
    bytes_->resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  }

  void Publish(const std::string& path) override {
    if (owner_ == nullptr) RawFile::Publish(path);
    // Throws before anything changes, so after a taken name the file is still unnamed and can be
    // published under another.
    owner_->CheckNewName(path);
    // The vector is shared, not copied, so later writes through this file reach the named one.
    owner_->files_[path] = bytes_;
    owner_ = nullptr;
  }

 private:
  std::shared_ptr<MemoryFileSystem::Bytes> bytes_;
  bool mappable_;
  // Not owned: the file system must live until the file is published or dropped.
  MemoryFileSystem* owner_;
  std::int64_t position_ = 0;
};

MemoryFileSystem::MemoryFileSystem() { folders_.insert("/mem"); }

void MemoryFileSystem::AddFolder(const std::string& path) { folders_.insert(path); }

void MemoryFileSystem::AddFile(const std::string& path, Bytes contents) {
  // A file already there gets a new vector, and those who have it open keep the old bytes. The
  // parent folder is not checked, but ListFolder shows the file only if that folder was added.
  files_[path] = std::make_shared<Bytes>(std::move(contents));
}

// Does not follow links; a caller that wants the target resolves the path first, as Length does.
const MemoryFileSystem::Bytes& MemoryFileSystem::Contents(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) throw MakeFileError("open", path, ENOENT);
  return *found->second;
}

std::vector<std::string> MemoryFileSystem::Files() const {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files_) names.push_back(path);
  return names;
}

void MemoryFileSystem::AddLink(const std::string& path, std::string target) {
  links_[path] = std::move(target);
}

std::string MemoryFileSystem::Resolve(const std::string& path) const {
  std::string reached = path;
  // The bound ends loops: a chain of 39 links still arrives, one of 40 counts as a loop. Only
  // whole paths are looked up, so a link in the middle of a path is not followed.
  for (int hop = 0; hop < 40; ++hop) {
    const auto link = links_.find(reached);
    if (link == links_.end()) return reached;
    reached = link->second;
  }
  return {};
}

std::unique_ptr<RawFile> MemoryFileSystem::OpenRead(const std::string& path) {
  const std::string reached = Resolve(path);
  auto found = files_.find(reached);
  if (found == files_.end()) {
    // The error names the path that was asked for, not the one its links led to.
    throw MakeFileError("open", path, folders_.count(reached) ? EISDIR : ENOENT);
  }
  return std::make_unique<MemoryFile>(found->second, mappable_);
}

void MemoryFileSystem::CheckNewName(const std::string& path) const {
  // A link takes its name even when its target does not exist.
  if (files_.count(path) || folders_.count(path) || links_.count(path)) {
    throw MakeFileError("create", path, EEXIST);
  }
  if (!folders_.count(ParentOf(path))) throw MakeFileError("create", path, ENOENT);
}

std::unique_ptr<RawFile> MemoryFileSystem::CreateNew(const std::string& path) {
  CheckNewName(path);
  auto bytes = std::make_shared<Bytes>();
  files_[path] = bytes;
  return std::make_unique<MemoryFile>(bytes, mappable_);
}

std::unique_ptr<RawFile> MemoryFileSystem::CreateUnnamed(const std::string& folder) {
  // Reads only the folders, which nothing changes while a scan runs.
  if (!unnamed_ || !folders_.count(folder)) return nullptr;
  return std::make_unique<MemoryFile>(std::make_shared<Bytes>(), mappable_, this);
}

std::int64_t MemoryFileSystem::Length(const std::string& path) {
  return static_cast<std::int64_t>(Contents(Resolve(path)).size());
}

EntryInfo MemoryFileSystem::Inspect(const std::string& path) {
  const auto kindOf = [this](const std::string& name) {
    // Asked first, because AddDevice also enters the path as a file, which would make it Regular.
    if (devices_.count(name)) return EntryKind::Device;
    if (files_.count(name)) return EntryKind::Regular;
    if (folders_.count(name)) return EntryKind::Directory;
    return EntryKind::Missing;
  };
  EntryInfo entry;
  if (links_.count(path)) {
    entry.kind = EntryKind::Link;
    entry.target = kindOf(Resolve(path));
  } else {
    entry.kind = kindOf(path);
    entry.target = entry.kind;
  }
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  entry.hidden = entry.kind != EntryKind::Missing && !name.empty() && name.front() == '.';
  return entry;
}

std::vector<FolderEntry> MemoryFileSystem::ListFolder(const std::string& path) {
  // A folder named with its trailing '/' is listed too, as on a native file system.
  const std::string folder = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
  if (!folders_.count(folder)) {
    throw MakeFileError("opendir", folder, files_.count(folder) ? ENOTDIR : ENOENT);
  }
  std::vector<FolderEntry> entries;
  auto nameIn = [&folder](const std::string& path) -> std::optional<std::string> {
    // Only direct children pass: for "/mem", "/mem/a" gives "a", while "/mem/sub/b" has another
    // parent.
    if (path == folder || ParentOf(path) != folder) return std::nullopt;
    return path.substr(folder.size() + 1);
  };
  // Files come first, then folders, then links, each sorted by path, so the list as a whole is not
  // sorted. Devices appear as Regular; Inspect tells them apart.
  for (const auto& [path, bytes] : files_) {
    if (auto name = nameIn(path)) entries.push_back({*name, EntryKind::Regular});
  }
  for (const std::string& path : folders_) {
    if (auto name = nameIn(path)) entries.push_back({*name, EntryKind::Directory});
  }
  for (const auto& [path, target] : links_) {
    if (auto name = nameIn(path)) entries.push_back({*name, EntryKind::Link});
  }
  return entries;
}

void MemoryFileSystem::Remove(const std::string& path) {
  if (folders_.count(path)) throw MakeFileError("remove", path, EISDIR);
  // Removing a link leaves its target alone.
  if (files_.erase(path) == 0 && links_.erase(path) == 0) {
    throw MakeFileError("remove", path, ENOENT);
  }
}

bool MemoryFileSystem::SameFile(const std::string& a, const std::string& b) {
  const std::string reached = Resolve(a);
  // Two loops both resolve to the empty path and are not the same file; nor are two names that
  // lead to one missing path.
  return !reached.empty() && reached == Resolve(b) &&
         (files_.count(reached) || folders_.count(reached));
}

std::string MemoryFileSystem::Join(std::string_view dir, std::string_view name) const {
  std::string path(dir);
  // The slash is added without a look at dir: "/mem/" and "a" give "/mem//a", which the tables
  // hold as a different name from "/mem/a".
  path += '/';
  path += name;
  return path;
}

}  // namespace tavrolin::files::testing

// Files and folders held in memory: fast, and free of the machine's state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"

namespace tavrolin::files::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The root folder "/mem" exists from the start.
  MemoryFileSystem();

  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, Bytes contents);
  // A file that Inspect calls a device, as a drive read like a file.
  void AddDevice(const std::string& path, Bytes contents) {
    AddFile(path, std::move(contents));
    devices_.insert(path);
  }
  // A symbolic link at path that leads to target (a whole path), which need not exist.
  void AddLink(const std::string& path, std::string target);
  // The contents of a file; throws FileError when there is none.
  const Bytes& Contents(const std::string& path) const;
  // Every file's path, sorted.
  std::vector<std::string> Files() const;
  // Whether files opened from now on offer Map(), like the native files do.
  void SetMappable(bool mappable) { mappable_ = mappable; }
  // Whether CreateUnnamed makes files (off: none, as on a file system without
  // them). They may be made and written on any thread; they reach the folder
  // only by RawFile::Publish, which takes the name as CreateNew would.
  void SetUnnamedFiles(bool unnamed) { unnamed_ = unnamed; }
  // A folder this program may not write, as CanCreateIn tells (creating
  // files there is not refused: only the question is answered).
  void SetReadOnly(const std::string& folder) { readOnly_.insert(folder); }

  std::unique_ptr<RawFile> OpenRead(const std::string& path) override;
  std::unique_ptr<RawFile> CreateNew(const std::string& path) override;
  std::unique_ptr<RawFile> CreateUnnamed(const std::string& folder) override;
  std::int64_t Length(const std::string& path) override;
  EntryInfo Inspect(const std::string& path) override;
  std::vector<FolderEntry> ListFolder(const std::string& folder) override;
  void Remove(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool CanCreateIn(const std::string& folder) override {
    return folders_.contains(folder) && !readOnly_.contains(folder);
  }
  std::string Join(std::string_view dir, std::string_view name) const override;
  PathStyle Style() const override { return PathStyle::Posix; }

 private:
  friend class MemoryFile;

  // Throws as CreateNew does when path cannot be a new file's name.
  void CheckNewName(const std::string& path) const;
  // Where reading path arrives: links followed; "" for a loop.
  std::string Resolve(const std::string& path) const;

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::map<std::string, std::string> links_;
  std::set<std::string> folders_;
  std::set<std::string> readOnly_;
  std::set<std::string> devices_;
  bool mappable_ = false;
  bool unnamed_ = false;
};

}  // namespace tavrolin::files::testing

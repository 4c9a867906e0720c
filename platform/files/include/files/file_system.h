// Raw file access: the only way the engine and the runs touch files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin::files {

// Every failure of the file layer is reported by throwing this.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  FileError(const std::string& what, int code, std::string path, std::string reason)
      : std::runtime_error(what), code_(code), path_(std::move(path)), reason_(std::move(reason)) {}
  int Code() const { return code_; }  // errno on POSIX, GetLastError() on Windows
  // The file concerned and the system's words for what went wrong, for a
  // line beside the product's own message; empty where not known.
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  int code_;
  std::string path_;
  std::string reason_;
};

// A FileError saying which operation failed on which path; code is an errno value.
FileError MakeFileError(std::string_view operation, std::string_view path, int code);
// The FileError for a file that another program cut short while it was read.
FileError MakeShrankError(std::string_view path);

// Device: a disk, a volume or a drive, read like a file (POSIX: a block
// device).
enum class EntryKind { Missing, Regular, Directory, Link, Device, Other };

// What a directory listing says about one name (links are not followed).
struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  // What reading the name reaches: for a link, the kind of what it leads to
  // (Missing when it leads nowhere); for anything else, kind.
  EntryKind target = EntryKind::Missing;
  bool hidden = false;  // POSIX: the name starts with '.'
  bool system = false;  // never on POSIX
};

// One name in a folder listing, with what Inspect would say of its kind.
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// How a platform spells paths: Windows ends folder names only with '\' and
// has drive letters; POSIX takes '/' and has no drives, so a folder stands for one.
enum class PathStyle { Windows, Posix };

// path without one trailing folder separator of its style: "D:\" becomes "D:",
// and on POSIX "/" becomes "", which Join turns back into the root.
std::string WithoutTrailingSeparator(std::string path, PathStyle style);

// An open file. Positions are 0-based byte offsets; callers that speak the
// runtime's 1-based positions add 1 themselves.
class RawFile {
 public:
  virtual ~RawFile() = default;

  // Reads buffer.size() bytes at the current position and moves the position
  // on by buffer.size(), even past the end. A read past the end is no failure:
  // the part of the buffer beyond the end is set to zero. Returns how many
  // bytes came from the file.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // Writes all of data at the current position; a short write is a failure.
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  virtual std::int64_t Position() const = 0;
  virtual void Seek(std::int64_t offset) = 0;
  virtual std::int64_t Length() = 0;
  // Reports a failed close; the destructor closes quietly if Close was not called.
  virtual void Close() = 0;
  // The whole file, read-only, as it was when first asked for, where the platform
  // can map it; empty otherwise, and then callers Read. Valid until Close.
  // A page of the mapping that fails to read (a damaged disc, a device gone,
  // the file cut short) reads as zeros instead of ending the process: callers
  // ask CheckIntact before they trust what they read there.
  virtual std::span<const std::uint8_t> Map() { return {}; }
  // Throws FileError when a page of the mapping below end failed to read and
  // reads as zeros. No system call unless it throws: callers ask often.
  virtual void CheckIntact(std::int64_t end) { static_cast<void>(end); }
  // The first offset of the mapping that failed to read and reads as zeros;
  // -1 when none did. As cheap as CheckIntact.
  virtual std::int64_t DamagedFrom() { return -1; }
  // Throws FileError when the file is now shorter than length: another
  // program cut it short. A mapping cut short shows zeros in the rest of its
  // last page without a fault, so a caller that mapped the file asks this
  // once it is done.
  virtual void CheckLength(std::int64_t length);
  // True when one large write costs much less than many small ones, as on a
  // native file system, where every write call updates the file's times:
  // callers may then gather bytes before writing them.
  virtual bool FavoursLargeWrites() const { return false; }
  // The smallest unit the medium reads: a device's logical sector, 512
  // bytes where it cannot be learned.
  virtual std::int64_t SectorSize() { return 512; }
  // True when the file's size or its times of change differ from when it was
  // opened: another program wrote to it meanwhile.
  virtual bool ChangedSinceOpen() { return false; }
  // True when a read or a first touch of a mapped page may keep the caller
  // waiting on a medium (a disk, a network, a device), false for bytes held
  // in memory: callers that must stay responsive then wait elsewhere.
  virtual bool MayWait() const { return false; }
  // Whether the mapped bytes [offset, offset + count) are in memory already,
  // so that touching them waits on no medium. Conservative: false when it
  // cannot be told.
  virtual bool AtHand(std::int64_t offset, std::int64_t count) {
    static_cast<void>(offset);
    static_cast<void>(count);
    return !MayWait();
  }
  // Cuts a file being written back to length bytes, so that it holds only
  // what is known to be good.
  virtual void Truncate(std::int64_t length);
  // Gives a file from FileSystem::CreateUnnamed the name path, failing as
  // CreateNew fails when anything stands there already. Once.
  virtual void Publish(const std::string& path);
};

// Which file a name leads to: two names share it only when they lead to the
// same file (its volume and its number there).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : file < other.file;
  }
};

// Held for as long as it lives.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<RawFile> OpenRead(const std::string& path) = 0;
  // Creates a new file for writing raw bytes; fails if anything stands at the
  // path already (so a planted link is never followed).
  virtual std::unique_ptr<RawFile> CreateNew(const std::string& path) = 0;
  // A new file in folder for writing that has no name until RawFile::Publish
  // gives it one; dropped unnamed, it leaves nothing behind. Null where the
  // platform or the folder's file system cannot make one. May be called
  // from any thread, as may the file's Write and Close.
  virtual std::unique_ptr<RawFile> CreateUnnamed(const std::string& folder);
  virtual std::int64_t Length(const std::string& path) = 0;
  virtual EntryInfo Inspect(const std::string& path) = 0;
  // The names in folder, without "." and "..", in no set order; links are
  // listed as links.
  virtual std::vector<FolderEntry> ListFolder(const std::string& folder) = 0;
  // Removes a file or a link (never a folder).
  virtual void Remove(const std::string& path) = 0;
  // True when both names lead to the same file, whatever the spelling.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Which file path leads to (links followed); nothing when it leads nowhere
  // or the platform cannot tell, and then only SameFile can compare it.
  virtual std::optional<FileIdentity> Identify(const std::string& path);
  // True when this program may create files in folder (an existing folder it
  // may write); where the platform cannot tell, true.
  virtual bool CanCreateIn(const std::string& folder);
  // An advisory lock on the folder itself, so that two runs never write into
  // one folder at once; it leaves nothing behind. Null when another holder
  // has it. Where the platform or the folder has no such lock, or the folder
  // cannot be opened, the lock is granted: the run's own writes then tell.
  virtual std::unique_ptr<FolderLock> LockFolder(const std::string& path);
  // dir + the platform's folder separator + name.
  virtual std::string Join(std::string_view dir, std::string_view name) const = 0;
  virtual PathStyle Style() const = 0;
};

// The file system of the machine the program runs on.
FileSystem& NativeFileSystem();

// For a program that ends soon after its last file, as the command line
// does: the mapping of the file closed last is left for the process's end
// to undo, which does it in about half the time an unmap takes once threads
// have read it; an earlier one is undone as the next file is mapped, so
// that at most one is left. Where the platform gains nothing, no change.
void LeaveLastMappingToExit();

// A file that a run reads and so must never remove, and the words that say
// why, for the failure note.
struct KeptFile {
  std::string path;
  std::string reason;
};

// Passes every call to inner: a base for file systems that change a few of
// them and leave the rest as they are.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<RawFile> OpenRead(const std::string& path) override {
    return inner_.OpenRead(path);
  }
  std::unique_ptr<RawFile> CreateNew(const std::string& path) override {
    return inner_.CreateNew(path);
  }
  std::unique_ptr<RawFile> CreateUnnamed(const std::string& folder) override {
    return inner_.CreateUnnamed(folder);
  }
  std::int64_t Length(const std::string& path) override { return inner_.Length(path); }
  EntryInfo Inspect(const std::string& path) override { return inner_.Inspect(path); }
  std::vector<FolderEntry> ListFolder(const std::string& folder) override {
    return inner_.ListFolder(folder);
  }
  void Remove(const std::string& path) override { inner_.Remove(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return inner_.SameFile(a, b);
  }
  std::optional<FileIdentity> Identify(const std::string& path) override {
    return inner_.Identify(path);
  }
  bool CanCreateIn(const std::string& folder) override { return inner_.CanCreateIn(folder); }
  std::unique_ptr<FolderLock> LockFolder(const std::string& path) override {
    return inner_.LockFolder(path);
  }
  std::string Join(std::string_view dir, std::string_view name) const override {
    return inner_.Join(dir, name);
  }
  PathStyle Style() const override { return inner_.Style(); }

 protected:
  FileSystem& Inner() const { return inner_; }

 private:
  FileSystem& inner_;
};

// Passes every call to inner, but refuses to remove a name that leads to one
// of the kept files: that Remove fails as a file operation does, with the
// kept file's reason. The kept files are asked for once, at the first Remove,
// so that a run that replaces nothing never looks for them.
class KeepingFileSystem final : public ForwardingFileSystem {
 public:
  KeepingFileSystem(FileSystem& inner, std::function<std::vector<KeptFile>()> kept);

  void Remove(const std::string& path) override;

 private:
  // The reason of the kept file that path leads to; null when none.
  const std::string* KeptReason(const std::string& path);

  std::function<std::vector<KeptFile>()> list_;
  bool listed_ = false;
  // The kept files by identity, and those the platform cannot identify.
  std::vector<std::pair<FileIdentity, std::string>> byIdentity_;
  std::vector<KeptFile> byName_;
};

}  // namespace tavrolin::files

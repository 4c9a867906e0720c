#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files/devices.h"
#include "files/file_system.h"
#include "posix_mapping_guard.h"
#include "posix_reads.h"

namespace tavrolin::files {
namespace {

// Why the bytes of a mapped page that failed are lost: the file was cut
// short, or its device could not read them.
FileError LostBytes(const GuardedFile& source) {
  struct stat info {};
  // A device's st_size is 0: it never shrinks.
  if (::fstat(source.descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::int64_t>(info.st_size) <= source.offset) {
    return MakeShrankError(*source.path);
  }
  return MakeFileError("read", *source.path, EIO);
}

// What says that a file was written to: its size and its two change times.
struct Stamp {
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

Stamp StampOf(const struct stat& info) { return {info.st_size, info.st_mtim, info.st_ctim}; }

std::size_t PageSize() {
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// A block device's length and logical sector size, from the device itself:
// its st_size says nothing.
bool DeviceGeometry(int descriptor, std::int64_t& length, std::int64_t& sector) {
  std::uint64_t bytes = 0;
  if (::ioctl(descriptor, BLKGETSIZE64, &bytes) != 0) return false;
  int sectorBytes = 0;
  if (::ioctl(descriptor, BLKSSZGET, &sectorBytes) != 0 || sectorBytes <= 0) sectorBytes = 512;
  length = static_cast<std::int64_t>(bytes);
  sector = sectorBytes;
  return true;
}

// The mapping LeaveLastMappingToExit keeps. Never unmapped by its
// destructor: the process's end undoes it.
struct LeftMapping {
  std::mutex mutex;
  bool leave = false;
  void* start = nullptr;
  std::size_t size = 0;
};

LeftMapping& Left() {
  static LeftMapping left;
  return left;
}

// Undoes the mapping left last, if any.
void UnmapLeft() {
  LeftMapping& left = Left();
  void* start = nullptr;
  std::size_t size = 0;
  {
    std::lock_guard lock(left.mutex);
    std::swap(start, left.start);
    std::swap(size, left.size);
  }
  if (start != nullptr) ::munmap(start, size);
}

// A closed file's mapping: unmapped, or left for the process's end.
void ReleaseMapping(void* start, std::size_t size) {
  LeftMapping& left = Left();
  {
    std::lock_guard lock(left.mutex);
    if (left.leave) {
      std::swap(start, left.start);
      std::swap(size, left.size);
    }
  }
  if (start != nullptr) ::munmap(start, size);
}

class PosixFile final : public RawFile {
 public:
  PosixFile(int descriptor, std::string path, bool unnamed = false)
      : descriptor_(descriptor), path_(std::move(path)), unnamed_(unnamed) {
    struct stat info {};
    if (::fstat(descriptor_, &info) == 0) {
      opened_ = StampOf(info);
      if (S_ISBLK(info.st_mode) && !DeviceGeometry(descriptor_, deviceLength_, sector_)) {
        deviceLength_ = -1;
      }
    }
  }
  ~PosixFile() override {
    Unmap();
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (deviceLength_ >= 0) return ReadDevice(buffer);
    const std::size_t done = ReadAt(position_, buffer);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    position_ += static_cast<std::int64_t>(buffer.size());
    return done;
  }

  void Write(std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    // Offset of the last page fault already retried. data.size() can stand for none because done
    // stays below it inside the loop.
    std::size_t touchedAt = data.size();  // none
    while (done < data.size()) {
      ssize_t put = ::pwrite(descriptor_, data.data() + done, data.size() - done,
                             static_cast<off_t>(position_ + static_cast<std::int64_t>(done)));
      if (put < 0) {
        if (errno == EINTR) continue;
        // Bytes from a mapped file whose page the kernel could not read: the
        // fault is the data file's, and its bytes are lost, not to be written.
        // A file still unnamed, written ahead, only gives up: touching the
        // page would swap in zeros under a write of the scan's own.
        GuardedFile source;
        // EFAULT means the kernel could not read the source bytes. The retry is made once for each
        // offset, so a page that keeps failing ends in the throw below instead of an endless loop.
        if (errno == EFAULT && !unnamed_ && touchedAt != done &&
            FindGuarded(data.data() + done, source)) {
          touchedAt = done;
          TouchGuarded(data.data() + done);
          // Asked again because touching the page may have recorded damage that the first answer
          // did not have.
          FindGuarded(data.data() + done, source);
          // Damage at or before this offset means the bytes here can no longer be relied on, so
          // the error names the source file, not the one being written.
          if (source.damage >= 0 && source.damage <= source.offset) throw LostBytes(source);
          continue;  // the page came in after all
        }
        throw MakeFileError("write", path_, errno);
      }
      // No progress and no errno: reported as a full disk, since trying again could loop forever.
      if (put == 0) throw MakeFileError("write", path_, ENOSPC);
      done += static_cast<std::size_t>(put);
    }
    // Moved only once everything is written; after a throw the position is still where the write
    // began, though some bytes may be in the file.
    position_ += static_cast<std::int64_t>(data.size());
  }

  bool FavoursLargeWrites() const override { return true; }

  void Publish(const std::string& path) override {
    if (!unnamed_ || descriptor_ < 0) RawFile::Publish(path);
    // Through the descriptor itself, which newer kernels let the process
    // that made the file do and older ones only a privileged one: one path
    // walk fewer than through the descriptor's name under /proc, which any
    // process may use. Once the kernel refused the first way while the
    // second worked, the run takes the second. Both fail on anything at path.
    static std::atomic<bool> byName = false;
    int result = -1;
    if (!byName.load(std::memory_order_relaxed)) {
      result = ::linkat(descriptor_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    }
    if (result != 0 && (byName.load(std::memory_order_relaxed) || errno == ENOENT)) {
      const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
      result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      if (result == 0) byName.store(true, std::memory_order_relaxed);
    }
    if (result != 0) throw MakeFileError("create", path, errno);
    unnamed_ = false;
    path_ = path;
  }

  std::int64_t Position() const override { return position_; }

  void Seek(std::int64_t offset) override {
    // Only negative offsets are refused; a position past the end is allowed, and a Read there
    // gives zeros.
    if (offset < 0) throw MakeFileError("seek", path_, EINVAL);
    position_ = offset;
  }

  std::int64_t SectorSize() override { return sector_; }

  bool ChangedSinceOpen() override {
    if (deviceLength_ >= 0) return false;  // a device's times say nothing of its bytes
    struct stat info {};
    // A file that cannot be looked at any more (its device gone) has told
    // of that through its reads already.
    if (::fstat(descriptor_, &info) != 0) return false;
    return !(StampOf(info) == opened_);
  }

  void Truncate(std::int64_t length) override {
    int result = -1;
    do {
      result = ::ftruncate(descriptor_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw MakeFileError("truncate", path_, errno);
  }

  std::int64_t Length() override {
    if (deviceLength_ >= 0) return deviceLength_;
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) throw MakeFileError("fstat", path_, errno);
    return static_cast<std::int64_t>(info.st_size);
  }

  void CheckIntact(std::int64_t end) override {
    // Without a mapping there is nothing to distrust: Read reports its own failures directly.
    if (mapping_ == nullptr) return;
    std::int64_t damage = MappingDamage(mapping_);
    // Damage at or beyond end is ignored, as the caller has not relied on those bytes: damage at
    // 8192 passes for end 8192 but throws for 8193.
    if (damage >= 0 && damage < end)
      throw LostBytes(GuardedFile{descriptor_, &path_, damage, damage});
  }

  void CheckLength(std::int64_t length) override {
    if (Length() < length) throw MakeShrankError(path_);
  }

  std::int64_t DamagedFrom() override { return mapping_ == nullptr ? -1 : MappingDamage(mapping_); }

  bool MayWait() const override { return true; }

  bool AtHand(std::int64_t offset, std::int64_t count) override {
    if (mapping_ == nullptr || offset < 0 || count <= 0 ||
        offset + count > static_cast<std::int64_t>(mappedBytes_)) {
      return false;
    }
    const auto page = static_cast<std::int64_t>(PageSize());
    const std::int64_t begin = offset / page * page;
    const auto pages = static_cast<std::size_t>((offset + count - begin + page - 1) / page);
    // Pages in the page cache come without waiting on the medium.
    residency_.resize(pages);
    if (::mincore(const_cast<std::uint8_t*>(mapping_) + begin, pages * PageSize(),
                  residency_.data()) != 0) {
      return false;
    }
    return std::all_of(residency_.begin(), residency_.end(),
                       [](unsigned char flags) { return (flags & 1) != 0; });
  }

  std::span<const std::uint8_t> Map() override {
    if (mapping_ == nullptr && !mapTried_) {
      mapTried_ = true;
      struct stat info {};
      // A block device is mapped too: read in large pieces by the search
      // threads, it is scanned as fast as a file, where the scan's own reads
      // would leave it to one thread.
      const bool device = deviceLength_ > 0;
      if (::fstat(descriptor_, &info) == 0 && (S_ISREG(info.st_mode) || device) &&
          (info.st_size > 0 || device)) {
        const auto size = static_cast<std::size_t>(device ? deviceLength_ : info.st_size);
        UnmapLeft();  // at most one left at a time
        void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (start != MAP_FAILED && !GuardMapping(start, size, descriptor_, &path_)) {
          ::munmap(start, size);  // reads will do
          start = MAP_FAILED;
        }
        if (start != MAP_FAILED) {
          // The scan reads the mapping once, front to back. Huge pages let a
          // cold file come in with large read-ahead and a warm one be mapped
          // with few faults; both are only advice.
          ::madvise(start, size, MADV_SEQUENTIAL);
#ifdef MADV_HUGEPAGE
          ::madvise(start, size, MADV_HUGEPAGE);
#endif
          mapping_ = static_cast<const std::uint8_t*>(start);
          mappedBytes_ = size;
        }
      }
    }
    return {mapping_, mappedBytes_};
  }

  void Close() override {
    // The guard was given this descriptor, so the mapping goes before the descriptor is closed.
    Unmap();
    int descriptor = descriptor_;
    descriptor_ = -1;  // the descriptor is gone even when close reports an error
    if (descriptor >= 0 && ::close(descriptor) != 0) throw MakeFileError("close", path_, errno);
  }

 private:
  // A device is read in whole sectors from sector boundaries, as some
  // drives insist; the bytes asked for are cut out of them.
  std::size_t ReadDevice(std::span<std::uint8_t> buffer) {
    const std::int64_t from = position_;
    position_ += static_cast<std::int64_t>(buffer.size());
    if (bounce_.empty()) bounce_.resize(kDevicePieceBytes);
    return ReadSectors(
        from, buffer, deviceLength_, sector_, bounce_,
        [this](std::int64_t offset, std::span<std::uint8_t> into) { return ReadAt(offset, into); });
  }

  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) {
    const ssize_t done = ReadFullyAt(descriptor_, into, offset);
    if (done < 0) throw ReadError(errno);
    return static_cast<std::size_t>(done);
  }

  // A failed read shrinks the kernel's read-ahead for the descriptor, for
  // good: after a few, every later read asks the medium for one page at a
  // time. Reading on past a bad sector wants it back as it was.
  FileError ReadError(int error) {
    if (error != EINTR) ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_NORMAL);
    return MakeFileError("read", path_, error);
  }

  void Unmap() {
    if (mapping_ != nullptr) {
      UnguardMapping(mapping_);
      ReleaseMapping(const_cast<std::uint8_t*>(mapping_), mappedBytes_);
    }
    mapping_ = nullptr;
    mappedBytes_ = 0;
  }

  int descriptor_;
  std::string path_;  // the folder's, while the file has no name
  bool unnamed_;
  std::int64_t position_ = 0;
  const std::uint8_t* mapping_ = nullptr;
  std::size_t mappedBytes_ = 0;
  bool mapTried_ = false;
  Stamp opened_;
  std::vector<unsigned char> residency_;  // AtHand's answer from the system
  std::int64_t deviceLength_ = -1;        // a block device's length; -1 for anything else
  std::int64_t sector_ = 512;
  std::vector<std::uint8_t> bounce_;  // a device's sectors on their way out
};

class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(int descriptor) : descriptor_(descriptor) {}
  ~PosixFolderLock() override { ::close(descriptor_); }  // the lock goes with it
  PosixFolderLock(const PosixFolderLock&) = delete;
  PosixFolderLock& operator=(const PosixFolderLock&) = delete;

 private:
  // Never negative: LockFolder builds this object only once the lock is held.
  int descriptor_;
};

// Errors that mean a listing would simply not show the name.
bool MeansMissing(int code) {
  return code == ENOENT || code == ENOTDIR || code == EACCES || code == ENAMETOOLONG ||
         code == ELOOP;
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISBLK(mode)) return EntryKind::Device;
  return EntryKind::Other;
}

// An open folder, closed however the listing ends.
class FolderHandle {
 public:
  explicit FolderHandle(DIR* folder) : folder_(folder) {}
  ~FolderHandle() { ::closedir(folder_); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  DIR* Get() const { return folder_; }

 private:
  DIR* folder_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<RawFile> OpenRead(const std::string& path) override {
    int descriptor = -1;
    do {
      descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw MakeFileError("open", path, errno);
    // Owned before the checks below, so that their throws close the descriptor.
    auto file = std::make_unique<PosixFile>(descriptor, path);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) throw MakeFileError("fstat", path, errno);
    // Opening a folder read-only succeeds on POSIX, so it has to be refused here and not at the
    // first read.
    if (S_ISDIR(info.st_mode)) throw MakeFileError("open", path, EISDIR);
    return file;
  }

  std::unique_ptr<RawFile> CreateNew(const std::string& path) override {
    int descriptor = -1;
    do {
      // O_EXCL makes the check and the creation one step, leaving no gap in which another program
      // could put something at path. The process's umask still narrows 0666.
      descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw MakeFileError("create", path, errno);
    return std::make_unique<PosixFile>(descriptor, path);
  }

  std::unique_ptr<RawFile> CreateUnnamed(const std::string& folder) override {
#ifdef O_TMPFILE
    int descriptor = -1;
    do {
      descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    // The folder's path stands in for the file's in error messages until Publish.
    if (descriptor >= 0) return std::make_unique<PosixFile>(descriptor, folder, true);
#endif
    static_cast<void>(folder);
    return nullptr;  // the folder's file system has no such files, or is not there
  }

  std::int64_t Length(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw MakeFileError("stat", path, errno);
    if (S_ISBLK(info.st_mode)) return OpenRead(path)->Length();
    return static_cast<std::int64_t>(info.st_size);
  }

  EntryInfo Inspect(const std::string& path) override {
    EntryInfo entry;
    struct stat info {};
    // lstat describes the link itself; only a link needs the second call, which follows it.
    if (::lstat(path.c_str(), &info) != 0) {
      if (MeansMissing(errno)) return entry;
      throw MakeFileError("lstat", path, errno);
    }
    entry.kind = KindOf(info.st_mode);
    entry.target = entry.kind;
    if (entry.kind == EntryKind::Link) {
      struct stat reached {};
      entry.target =
          ::stat(path.c_str(), &reached) == 0 ? KindOf(reached.st_mode) : EntryKind::Missing;
    }
    std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    // Judged from the last part alone: "/a/.b" is hidden, "/.a/b" is not. A path ending in '/' has
    // an empty last part and is not hidden.
    entry.hidden = !name.empty() && name.front() == '.';
    return entry;
  }

  std::vector<FolderEntry> ListFolder(const std::string& folder) override {
    DIR* opened = ::opendir(folder.c_str());
    if (opened == nullptr) throw MakeFileError("opendir", folder, errno);
    const FolderHandle handle(opened);
    std::vector<FolderEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(handle.Get());
      if (found == nullptr) {
        if (errno != 0) throw MakeFileError("readdir", folder, errno);
        return entries;
      }
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      FolderEntry entry{std::string(name), EntryKind::Other};
      switch (found->d_type) {
        case DT_REG:
          entry.kind = EntryKind::Regular;
          break;
        case DT_BLK:
          entry.kind = EntryKind::Device;
          break;
        case DT_DIR:
          entry.kind = EntryKind::Directory;
          break;
        case DT_LNK:
          entry.kind = EntryKind::Link;
          break;
        case DT_UNKNOWN: {
          // Some file systems leave the kind to a stat of its own.
          struct stat info {};
          if (::fstatat(::dirfd(handle.Get()), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = KindOf(info.st_mode);
          } else if (MeansMissing(errno)) {
            continue;  // gone since the folder was read
          } else {
            throw MakeFileError("lstat", Join(folder, name), errno);
          }
          break;
        }
        default:
          break;
      }
      entries.push_back(std::move(entry));
    }
  }

  void Remove(const std::string& path) override {
    struct stat info {};
    // Looks at the name itself, so a link to a folder counts as a link and can be removed.
    if (::lstat(path.c_str(), &info) != 0) throw MakeFileError("remove", path, errno);
    if (S_ISDIR(info.st_mode)) throw MakeFileError("remove", path, EISDIR);
    if (::unlink(path.c_str()) != 0) throw MakeFileError("remove", path, errno);
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    // Links are followed. When either name cannot be reached the answer is false, even for two
    // equal spellings.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    // An inode number is unique only within its device, so both must match.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  bool CanCreateIn(const std::string& folder) override {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
  }

  std::optional<FileIdentity> Identify(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
  }

  std::unique_ptr<FolderLock> LockFolder(const std::string& path) override {
    int descriptor = -1;
    do {
      descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return std::make_unique<FolderLock>();
    int result = -1;
    do {
      // LOCK_NB returns at once instead of waiting for the other holder. The lock belongs to this
      // opening of the folder, so a second LockFolder in the same process is refused too.
      result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // Saved first, since close may change errno.
      const int code = errno;
      ::close(descriptor);
      if (code == EWOULDBLOCK) return nullptr;
      return std::make_unique<FolderLock>();  // a file system without locks
    }
    return std::make_unique<PosixFolderLock>(descriptor);
  }

  std::string Join(std::string_view dir, std::string_view name) const override {
    // A separator is always added, so an empty dir gives "/name" and a dir ending in '/' gets two.
    std::string path(dir);
    path += '/';
    path += name;
    return path;
  }

  PathStyle Style() const override { return PathStyle::Posix; }
};

}  // namespace

void LeaveLastMappingToExit() {
  LeftMapping& left = Left();
  std::lock_guard lock(left.mutex);
  left.leave = true;
}

FileSystem& NativeFileSystem() {
  // Built on the first call and shared by all callers; it holds no state of its own.
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace tavrolin::files

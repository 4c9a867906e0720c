#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/streams.h"
#include "posix_mapping_guard.h"
#include "posix_reads.h"

namespace tavrolin::files {
namespace {

// The bytes moved per read of the stream.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// How often the progress hears of them.
constexpr std::int64_t kProgressEvery = std::int64_t{4} << 20;
// How long a quiet stream is waited for before the progress is asked again.
constexpr int kQuietMilliseconds = 200;

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  int descriptor_;
};

// A reader of a kept stream: positioned reads of the shared descriptor.
class KeptReader final : public RawFile {
 public:
  KeptReader(std::shared_ptr<const Descriptor> file, std::string path, std::int64_t length)
      : file_(std::move(file)), path_(std::move(path)), length_(length) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(length_ - position_, 0, static_cast<std::int64_t>(buffer.size())));
    const ssize_t got = ReadFullyAt(file_->Get(), buffer.first(wanted), position_);
    if (got < 0) throw MakeFileError("read", path_, errno);
    const auto done = static_cast<std::size_t>(got);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    position_ += static_cast<std::int64_t>(buffer.size());
    return done;
  }
  void Write(std::span<const std::uint8_t> /*data*/) override {
    throw MakeFileError("write", path_, EBADF);
  }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    if (offset < 0) throw MakeFileError("seek", path_, EINVAL);
    position_ = offset;
  }
  std::int64_t Length() override { return length_; }
  void Close() override { Unmap(); }

  // Mapped like any data file, so that the scan searches it with its threads
  // and passes over it once: its pages are the page cache's, which the
  // system takes back as it needs, not memory of the program's own.
  std::span<const std::uint8_t> Map() override {
    if (mapping_ == nullptr && !mapTried_ && length_ > 0) {
      mapTried_ = true;
      const auto size = static_cast<std::size_t>(length_);
      void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file_->Get(), 0);
      if (start != MAP_FAILED && !GuardMapping(start, size, file_->Get(), &path_)) {
        ::munmap(start, size);  // reads will do
        start = MAP_FAILED;
      }
      if (start != MAP_FAILED) {
        ::madvise(start, size, MADV_SEQUENTIAL);
        mapping_ = static_cast<const std::uint8_t*>(start);
      }
    }
    return mapping_ == nullptr
               ? std::span<const std::uint8_t>{}
               : std::span<const std::uint8_t>{mapping_, static_cast<std::size_t>(length_)};
  }
  void CheckIntact(std::int64_t end) override {
    if (mapping_ == nullptr) return;
    if (const std::int64_t damage = MappingDamage(mapping_); damage >= 0 && damage < end) {
      throw MakeFileError("read", path_, EIO);
    }
  }
  std::int64_t DamagedFrom() override { return mapping_ == nullptr ? -1 : MappingDamage(mapping_); }

  ~KeptReader() override { Unmap(); }
  KeptReader(const KeptReader&) = delete;
  KeptReader& operator=(const KeptReader&) = delete;

 private:
  void Unmap() {
    if (mapping_ == nullptr) return;
    UnguardMapping(mapping_);
    ::munmap(const_cast<std::uint8_t*>(mapping_), static_cast<std::size_t>(length_));
    mapping_ = nullptr;
  }

  std::shared_ptr<const Descriptor> file_;
  std::string path_;
  std::int64_t length_;
  std::int64_t position_ = 0;
  const std::uint8_t* mapping_ = nullptr;
  bool mapTried_ = false;
};

class PosixKeptStream final : public KeptStream {
 public:
  PosixKeptStream(std::shared_ptr<const Descriptor> file, std::string path, std::int64_t length)
      : file_(std::move(file)), path_(std::move(path)), length_(length) {}
  std::int64_t Length() const override { return length_; }
  std::unique_ptr<RawFile> Open() override {
    return std::make_unique<KeptReader>(file_, path_, length_);
  }

 private:
  std::shared_ptr<const Descriptor> file_;
  std::string path_;
  std::int64_t length_;
};

// A file in folder that no name leads to: unnamed from the start where the
// file system can, else named for a moment and unnamed at once.
int UnnamedFileIn(const std::string& folder) {
  int descriptor = -1;
#ifdef O_TMPFILE
  do {
    descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor >= 0) return descriptor;
#endif
  std::string name = folder + "/.tavrolin-stream-XXXXXX";
  std::vector<char> writable(name.begin(), name.end());
  writable.push_back('\0');
  descriptor = ::mkostemp(writable.data(), O_CLOEXEC);
  if (descriptor < 0) throw MakeFileError("create", folder, errno);
  ::unlink(writable.data());
  return descriptor;
}

int OpenStream(const std::string& path) {
  if (path == kStandardInput) return ::dup(STDIN_FILENO);
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Makes holes of the kept file's pages of zeros once they are written, so
// that an image's empty space costs no disk; they read back as zeros.
class ZeroHoles {
 public:
  ZeroHoles(int file, std::string folder) : file_(file), folder_(std::move(folder)) {}
  ~ZeroHoles() { Unmap(); }
  ZeroHoles(const ZeroHoles&) = delete;
  ZeroHoles& operator=(const ZeroHoles&) = delete;

  // The file now holds its bytes up to end: its whole pages of zeros
  // before that become holes.
  void Written(std::int64_t end) {
    if (!able_) return;
    const std::int64_t last = end / kPageBytes * kPageBytes;
    std::int64_t zerosFrom = -1;
    for (; checkedTo_ < last && able_; checkedTo_ += kPageBytes) {
      const std::uint8_t* page = Page(checkedTo_);
      const bool zeros = page != nullptr && page[0] == 0 &&
                         std::memcmp(page, page + 1, static_cast<std::size_t>(kPageBytes - 1)) == 0;
      if (zeros && zerosFrom < 0) zerosFrom = checkedTo_;
      if (!zeros && zerosFrom >= 0) {
        Punch(zerosFrom, checkedTo_);
        zerosFrom = -1;
      }
    }
    if (zerosFrom >= 0) Punch(zerosFrom, checkedTo_);
  }

 private:
  static constexpr std::int64_t kPageBytes = 4096;
  // The kept file is looked at through a mapping of this much at a time.
  static constexpr std::int64_t kViewBytes = std::int64_t{64} << 20;

  const std::uint8_t* Page(std::int64_t at) {
    if (view_ == nullptr || at < viewAt_ || at >= viewAt_ + kViewBytes) {
      Unmap();
      viewAt_ = at / kViewBytes * kViewBytes;
      void* start = ::mmap(nullptr, static_cast<std::size_t>(kViewBytes), PROT_READ, MAP_SHARED,
                           file_, static_cast<off_t>(viewAt_));
      // A page that fails to read must not end the process, nor pass for zeros.
      if (start != MAP_FAILED &&
          !GuardMapping(start, static_cast<std::size_t>(kViewBytes), file_, &folder_)) {
        ::munmap(start, static_cast<std::size_t>(kViewBytes));
        start = MAP_FAILED;
      }
      if (start == MAP_FAILED) {
        able_ = false;  // the bytes are kept as they are
        return nullptr;
      }
      view_ = static_cast<const std::uint8_t*>(start);
    }
    return view_ + (at - viewAt_);
  }

  void Punch(std::int64_t from, std::int64_t to) {
    // A page of the view that failed reads as zeros: from then on none is punched.
    if (view_ != nullptr && MappingDamage(view_) >= 0) able_ = false;
    if (!able_) return;
    // Where the file system makes no holes, the zeros stay on disk.
    if (::fallocate(file_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from)) != 0) {
      able_ = false;
    }
  }

  void Unmap() {
    if (view_ == nullptr) return;
    if (MappingDamage(view_) >= 0) able_ = false;
    UnguardMapping(view_);
    ::munmap(const_cast<std::uint8_t*>(view_), static_cast<std::size_t>(kViewBytes));
    view_ = nullptr;
  }

  int file_;
  std::string folder_;  // for the guard's messages
  bool able_ = true;
  std::int64_t checkedTo_ = 0;
  const std::uint8_t* view_ = nullptr;
  std::int64_t viewAt_ = 0;
};

// Moves the stream's bytes into the kept file: spliced in the kernel where
// the stream is a pipe, else read and written; its pages of zeros then
// become holes.
class Pieces {
 public:
  Pieces(int stream, int kept, const std::string& path, const std::string& folder)
      : stream_(stream), kept_(kept), path_(path), folder_(folder), holes_(kept, folder) {
#ifdef F_SETPIPE_SZ
    // A pipe's 64 KiB would cost a call and a wake-up of both ends for each
    // of them; a larger one only where the system allows it.
    ::fcntl(stream_, F_SETPIPE_SZ, static_cast<int>(kPieceBytes));
#endif
  }

  // The bytes moved to offset at; 0 at the end of the stream, -1 when
  // interrupted before any.
  std::int64_t Move(std::int64_t at) {
    const std::int64_t moved = Copy(at);
    if (moved > 0) holes_.Written(at + moved);
    return moved;
  }

  // Gives the kept file the stream's length, its last page of zeros a hole too.
  void End(std::int64_t length) { holes_.Written((length + 4095) / 4096 * 4096); }

 private:
  std::int64_t Copy(std::int64_t at) {
    if (splicing_) {
      auto offset = static_cast<off_t>(at);
      const ssize_t moved =
          ::splice(stream_, nullptr, kept_, &offset, kPieceBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
      if (moved >= 0) return moved;
      if (errno == EINTR || errno == EAGAIN) return -1;
      // Not a pipe, or a file system that takes no splice.
      if (errno != EINVAL && errno != ENOSYS) throw MakeFileError("write", folder_, errno);
      splicing_ = false;
    }
    if (piece_.empty()) piece_.resize(kPieceBytes);
    const ssize_t got = ::read(stream_, piece_.data(), piece_.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return -1;
      throw MakeFileError("read", path_, errno);
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          ::pwrite(kept_, piece_.data() + done, static_cast<std::size_t>(got - done),
                   static_cast<off_t>(at + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw MakeFileError("write", folder_, errno);
      }
      done += put;
    }
    return got;
  }

  int stream_;
  int kept_;
  const std::string& path_;
  const std::string& folder_;
  bool splicing_ = true;
  std::vector<std::uint8_t> piece_;
  ZeroHoles holes_;
};

}  // namespace

bool IsStream(const std::string& path) {
  if (path == kStandardInput) return true;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Not a character device: /dev/zero or /dev/urandom would be kept until
  // the disk is full. A tape can still come in through a pipe.
  return S_ISFIFO(info.st_mode);
}

// Standard input redirected from a whole regular file ("- < image.bin"):
// that file can be read again as it is, so it is not copied. Null for
// anything else, or a file read from partway, whose bytes start elsewhere.
std::shared_ptr<const Descriptor> StandardInputAsFile(std::int64_t& length) {
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  if (::lseek(STDIN_FILENO, 0, SEEK_CUR) != 0) return nullptr;
  const int copy = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  length = status.st_size;
  return std::make_shared<const Descriptor>(copy);
}

std::unique_ptr<KeptStream> KeepStream(const std::string& path, const std::string& folder,
                                       const StreamProgress& progress) {
  if (path == kStandardInput) {
    std::int64_t length = 0;
    if (auto file = StandardInputAsFile(length)) {
      if (progress && !progress(length)) return nullptr;
      return std::make_unique<PosixKeptStream>(std::move(file), path, length);
    }
  }
  const Descriptor stream(OpenStream(path));
  if (stream.Get() < 0) throw MakeFileError("open", path, errno);
  auto kept = std::make_shared<const Descriptor>(UnnamedFileIn(folder.empty() ? "." : folder));
  Pieces pieces(stream.Get(), kept->Get(), path, folder);
  std::int64_t total = 0;
  std::int64_t told = 0;
  for (;;) {
    // A quiet stream must not keep a stop from being heard: the signals
    // restart reads, so the reading waits here instead, and looks up.
    pollfd ready{stream.Get(), POLLIN, 0};
    const int waiting = ::poll(&ready, 1, kQuietMilliseconds);
    if (waiting <= 0) {
      if (waiting < 0 && errno != EINTR) throw MakeFileError("read", path, errno);
      if (progress && !progress(total)) return nullptr;
      continue;
    }
    const std::int64_t moved = pieces.Move(total);
    if (moved < 0) continue;  // interrupted: wait again
    if (moved == 0) break;
    total += moved;
    if (progress && total - told >= kProgressEvery) {
      told = total;
      if (!progress(total)) return nullptr;
    }
  }
  pieces.End(total);
  if (progress && !progress(total)) return nullptr;
  return std::make_unique<PosixKeptStream>(std::move(kept), path, total);
}

}  // namespace tavrolin::files

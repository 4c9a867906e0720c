// Standard input and named pipes kept on Windows: read to their end into a
// temporary file that the system deletes once its last handle closes, so
// nothing is left behind; its pages of zeros are not written.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "files/devices.h"
#include "files/streams.h"
#include "win32_reason.h"

namespace tavrolin::files {
namespace {

constexpr DWORD kPieceBytes = DWORD{1} << 20;
constexpr std::int64_t kProgressEvery = std::int64_t{4} << 20;
// How long an empty pipe is waited for before the progress is asked again.
constexpr DWORD kQuietMilliseconds = 50;

FileError Failed(const std::string& what, const std::string& path) {
  const DWORD code = GetLastError();
  return {what + ": " + path, static_cast<int>(code), path, SystemReason(code)};
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Positioned reads of the kept file, which several readers share.
class KeptReader final : public RawFile {
 public:
  KeptReader(std::shared_ptr<const Handle> file, std::string path, std::int64_t length)
      : file_(std::move(file)), path_(std::move(path)), length_(length) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(length_ - position_, 0, static_cast<std::int64_t>(buffer.size())));
    while (done < wanted) {
      const std::int64_t at = position_ + static_cast<std::int64_t>(done);
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(wanted - done, kPieceBytes));
      DWORD got = 0;
      if (!ReadFile(file_->Get(), buffer.data() + done, asked, &got, &where)) {
        throw Failed("read", path_);
      }
      if (got == 0) break;
      done += got;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    position_ += static_cast<std::int64_t>(buffer.size());
    return done;
  }
  void Write(std::span<const std::uint8_t> /*data*/) override {
    SetLastError(ERROR_ACCESS_DENIED);
    throw Failed("write", path_);
  }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    if (offset < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      throw Failed("seek", path_);
    }
    position_ = offset;
  }
  std::int64_t Length() override { return length_; }
  void Close() override {}

 private:
  std::shared_ptr<const Handle> file_;
  std::string path_;
  std::int64_t length_;
  std::int64_t position_ = 0;
};

class Win32KeptStream final : public KeptStream {
 public:
  Win32KeptStream(std::shared_ptr<const Handle> file, std::string path, std::int64_t length)
      : file_(std::move(file)), path_(std::move(path)), length_(length) {}
  std::int64_t Length() const override { return length_; }
  std::unique_ptr<RawFile> Open() override {
    return std::make_unique<KeptReader>(file_, path_, length_);
  }

 private:
  std::shared_ptr<const Handle> file_;
  std::string path_;
  std::int64_t length_;
};

// A hidden file in folder that goes when its handle closes.
HANDLE TemporaryFileIn(const std::string& folder) {
  static std::atomic<unsigned> made{0};
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = folder + "\\.tavrolin-stream-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
    HANDLE file = CreateFileW(
        encoding::Utf8ToWide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Waits until the pipe has bytes or has no writer left; false when progress
// stopped the waiting. Anything but a pipe is simply read.
bool WaitForBytes(HANDLE input, std::int64_t total, const StreamProgress& progress) {
  if (GetFileType(input) != FILE_TYPE_PIPE) return true;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return true;  // bytes, or the end (the read then says which)
    }
    if (progress && !progress(total)) return false;
    Sleep(kQuietMilliseconds);
  }
}

}  // namespace

// Standard input and the pipes of the pipe namespace: Windows has no FIFOs
// in its folders.
bool IsStream(const std::string& path) { return path == kStandardInput || IsPipePath(path); }

namespace {

// The client end of the named pipe at path. A pipe whose one instance is
// taken is waited for, a little at a time, so that a stop is still heard.
std::unique_ptr<Handle> OpenPipe(const std::string& path, const StreamProgress& progress) {
  const std::wstring name = encoding::Utf8ToWide(path);
  for (;;) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return std::make_unique<Handle>(pipe);
    if (GetLastError() != ERROR_PIPE_BUSY) throw Failed("open", path);
    if (progress && !progress(0)) return nullptr;
    WaitNamedPipeW(name.c_str(), kQuietMilliseconds);
  }
}

// Writes count bytes of data at offset at of the kept file, leaving out its
// pages of zeros: the file is sparse where the file system allows it, and
// what is not written reads back as zeros.
void PutLeavingZeros(HANDLE file, const std::uint8_t* data, std::int64_t count, std::int64_t at,
                     const std::string& folder) {
  constexpr std::int64_t kPageBytes = 4096;
  static const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kPageBytes));
  const auto put = [&](std::int64_t from, std::int64_t to) {
    while (from < to) {
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>((at + from) & 0xFFFFFFFF);
      where.OffsetHigh = static_cast<DWORD>((at + from) >> 32);
      const auto asked = static_cast<DWORD>(to - from);
      DWORD written = 0;
      if (!WriteFile(file, data + from, asked, &written, &where) || written == 0) {
        throw Failed("write", folder);
      }
      from += written;
    }
  };
  std::int64_t run = 0;  // the start of the bytes not yet written
  for (std::int64_t from = 0; from < count;) {
    const std::int64_t next = std::min(count, ((at + from) / kPageBytes + 1) * kPageBytes - at);
    if (std::memcmp(data + from, zeros.data(), static_cast<std::size_t>(next - from)) == 0) {
      put(run, from);
      run = next;
    }
    from = next;
  }
  put(run, count);
}

}  // namespace

std::unique_ptr<KeptStream> KeepStream(const std::string& path, const std::string& folder,
                                       const StreamProgress& progress) {
  std::unique_ptr<Handle> opened;
  HANDLE input = INVALID_HANDLE_VALUE;
  if (path == kStandardInput) {
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      throw Failed("read", path);
    }
  } else {
    opened = OpenPipe(path, progress);
    if (!opened) return nullptr;
    input = opened->Get();
  }
  auto kept = std::make_shared<const Handle>(TemporaryFileIn(folder.empty() ? "." : folder));
  if (kept->Get() == INVALID_HANDLE_VALUE) throw Failed("create", folder);
  // Where the file system has no sparse files, the zeros left out are
  // stored all the same.
  DWORD returned = 0;
  DeviceIoControl(kept->Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::int64_t total = 0;
  std::int64_t told = 0;
  for (;;) {
    if (!WaitForBytes(input, total, progress)) return nullptr;
    DWORD got = 0;
    if (!ReadFile(input, piece.data(), kPieceBytes, &got, nullptr)) {
      const DWORD code = GetLastError();
      // A pipe whose writers are gone has ended; a message longer than the
      // piece comes on in the next read.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) break;
      if (code != ERROR_MORE_DATA) throw Failed("read", path);
    }
    if (got == 0) break;
    PutLeavingZeros(kept->Get(), piece.data(), got, total, folder);
    total += got;
    if (progress && total - told >= kProgressEvery) {
      told = total;
      if (!progress(total)) return nullptr;
    }
  }
  // Its length, zeros at its end included.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = total;
  if (!SetFileInformationByHandle(kept->Get(), FileEndOfFileInfo, &end, sizeof end)) {
    throw Failed("write", folder);
  }
  if (progress && !progress(total)) return nullptr;
  return std::make_unique<Win32KeptStream>(std::move(kept), path, total);
}

}  // namespace tavrolin::files

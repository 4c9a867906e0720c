// Raw file access on Windows: the wide-character API, so that any file name
// works, and 64-bit positions throughout.
#include <windows.h>
// After windows.h, whose types they use.
#include <ntddcdrm.h>
#include <psapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "files/devices.h"
#include "files/file_system.h"
#include "win32_mapping_guard.h"
#include "win32_reason.h"

namespace tavrolin::files {

// The system's words for code, in English where it has them, as the POSIX
// side speaks them.
std::string SystemReason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::wstring reason = length == 0 ? L"" : std::wstring(text, length);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L'.' || reason.back() == L' ')) {
    reason.pop_back();
  }
  if (reason.empty()) return "system error " + std::to_string(code);
  return encoding::WideToUtf8(reason);
}

namespace {

// Checks before converting, so a malformed name surfaces as a FileError. MapsSafely and IdentityOf
// catch it and answer no; the other callers let it pass up.
std::wstring Widen(std::string_view text) {
  if (!encoding::IsValidUtf8(text)) {
    throw FileError("not a valid UTF-8 file name", static_cast<int>(ERROR_NO_UNICODE_TRANSLATION));
  }
  return encoding::Utf8ToWide(text);
}

// Takes the error code first, since building the message may make system calls that replace the
// thread's last error.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  const DWORD code = GetLastError();
  throw FileError(what + ": " + path, static_cast<int>(code));
}

// Removable, optical and network drives are where pages fail most (a
// scratched disc, a stick pulled out, a share gone) and where a page that
// fails costs most, so their files are read instead of mapped. Fixed disks
// are mapped, and a bad sector there is the mapping guard's.
bool MapsSafely(const std::string& path) {
  std::wstring wide;
  try {
    wide = Widen(path);
  } catch (const FileError&) {
    return false;
  }
  // Has room for MAX_PATH characters even when the name is shorter than its root: the relative
  // name "a" may give "C:\". A 5-character name gets a buffer of 261.
  std::wstring root(std::max<std::size_t>(wide.size(), MAX_PATH) + 1, L'\0');
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return false;
  }
  const UINT type = GetDriveTypeW(root.c_str());
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

// A read of the data file that failed: the medium could not give the bytes.
FileError ReadError(const std::string& path, DWORD code) {
  return FileError("read failed: " + path, static_cast<int>(code), path, SystemReason(code));
}

// A disk, volume or drive: its length and the sector its reads keep to.
struct Geometry {
  std::int64_t length = -1;
  std::int64_t sector = 512;
};

template <typename Answer>
bool Ask(HANDLE handle, DWORD control, Answer& answer, const void* question = nullptr,
         DWORD questionBytes = 0) {
  DWORD returned = 0;
  return DeviceIoControl(handle, control, const_cast<void*>(question), questionBytes, &answer,
                         sizeof answer, &returned, nullptr) != 0;
}

// Sizes a sector may have; anything else is taken for a wrong answer.
bool PlausibleSector(DWORD bytes) {
  return bytes >= 512 && bytes <= 65536 && (bytes & (bytes - 1)) == 0;
}

Geometry GeometryOf(HANDLE handle) {
  Geometry geometry;
  GET_LENGTH_INFORMATION length{};
  DISK_GEOMETRY_EX disk{};
  LARGE_INTEGER size{};
  if (Ask(handle, IOCTL_DISK_GET_LENGTH_INFO, length)) {
    geometry.length = length.Length.QuadPart;
  } else if (Ask(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, disk) ||
             Ask(handle, IOCTL_CDROM_GET_DRIVE_GEOMETRY_EX, disk)) {
    geometry.length = disk.DiskSize.QuadPart;
  } else if (GetFileSizeEx(handle, &size)) {
    geometry.length = size.QuadPart;  // a device that is a file after all (a disk image under Wine)
  }
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageAccessAlignmentProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
  DISK_GEOMETRY drive{};
  if (Ask(handle, IOCTL_STORAGE_QUERY_PROPERTY, alignment, &query, sizeof query) &&
      PlausibleSector(alignment.BytesPerLogicalSector)) {
    geometry.sector = alignment.BytesPerLogicalSector;
  } else if ((Ask(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, drive) ||
              Ask(handle, IOCTL_CDROM_GET_DRIVE_GEOMETRY, drive)) &&
             PlausibleSector(drive.BytesPerSector)) {
    geometry.sector = drive.BytesPerSector;
  }
  return geometry;
}

// Memory for reads from a device that takes only sector-aligned buffers:
// whole pages, so aligned for any sector.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer() {
    if (bytes_ != nullptr) VirtualFree(bytes_, 0, MEM_RELEASE);
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  std::span<std::uint8_t> Get(std::size_t size) {
    if (bytes_ == nullptr) {
      bytes_ = static_cast<std::uint8_t*>(
          VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      if (bytes_ == nullptr) throw FileError("out of memory", ERROR_NOT_ENOUGH_MEMORY);
      size_ = size;
    }
    return {bytes_, size_};
  }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

class Win32RawFile final : public RawFile {
 public:
  Win32RawFile(HANDLE handle, std::string path, bool device = false)
      : handle_(handle), path_(std::move(path)) {
    if (device) {
      // A volume ends its reads where its file system ends unless told
      // otherwise; disks and drives do not know the request.
      DWORD returned = 0;
      DeviceIoControl(handle_, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned,
                      nullptr);
      device_ = GeometryOf(handle_);
      if (device_.length < 0) {
        const DWORD code = GetLastError();
        CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        throw FileError("length unknown: " + path_, static_cast<int>(code), path_,
                        SystemReason(code));
      }
    }
  }
  ~Win32RawFile() override {
    Unmap();
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  Win32RawFile(const Win32RawFile&) = delete;
  Win32RawFile& operator=(const Win32RawFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::int64_t from = position_;
    position_ += static_cast<std::int64_t>(buffer.size());
    if (device_.length >= 0) {
      return ReadSectors(from, buffer, device_.length, device_.sector,
                         bounce_.Get(kDevicePieceBytes),
                         [this](std::int64_t offset, std::span<std::uint8_t> into) {
                           return ReadAt(offset, into);
                         });
    }
    const std::size_t done = ReadAt(from, buffer);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    return done;
  }

  void Write(std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    bool touched = false;
    while (done < data.size()) {
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      OVERLAPPED at = At(position_ + static_cast<std::int64_t>(done));
      DWORD written = 0;
      if (!WriteFile(handle_, data.data() + done, wanted, &written, &at)) {
        const DWORD code = GetLastError();
        // Bytes from a mapped data file whose page the system could not
        // read: the fault is the data file's, and its bytes are lost, not
        // to be written. Touching the pages lets the guard swap them.
        const GuardedView* view = nullptr;
        std::int64_t offset = 0;
        const std::size_t rest = data.size() - done;
        if (!touched && InGuardedView(data.data() + done, rest, view, offset)) {
          touched = true;
          TouchPages(data.data() + done, rest);
          DWORD why = 0;
          const std::int64_t damage = ViewDamage(*view, why);
          if (damage >= 0 && damage < offset + static_cast<std::int64_t>(rest)) {
            throw ReadError(ViewPath(*view), why);
          }
          continue;  // the pages came in after all
        }
        SetLastError(code);
        Fail("write failed", path_);
      }
      if (written == 0) {
        throw FileError("short write: " + path_, static_cast<int>(ERROR_DISK_FULL));
      }
      done += written;
    }
    position_ += static_cast<std::int64_t>(data.size());
  }

  std::int64_t Position() const override { return position_; }

  void Seek(std::int64_t offset) override {
    if (offset < 0) throw FileError("seek failed: " + path_, ERROR_NEGATIVE_SEEK);
    position_ = offset;
  }

  std::int64_t Length() override {
    if (device_.length >= 0) return device_.length;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
      Fail("length unknown", path_);
    }
    return size.QuadPart;
  }

  std::int64_t SectorSize() override { return device_.sector; }

  bool FavoursLargeWrites() const override { return true; }

  // A disk, a disc or a share may keep a read or a page fault waiting.
  bool MayWait() const override { return true; }

  // Pages in the process's working set come without waiting on the medium.
  // The system's cache is not asked (Windows does not tell), so a page only
  // there counts as not at hand and is brought in on the waiting helper.
  bool AtHand(std::int64_t offset, std::int64_t count) override {
    if (view_ == nullptr || offset < 0 || count <= 0 ||
        offset + count > static_cast<std::int64_t>(mappedBytes_)) {
      return false;
    }
    constexpr std::int64_t kPage = 4096;
    const std::int64_t begin = offset / kPage * kPage;
    const auto pages = static_cast<std::size_t>((offset + count - begin + kPage - 1) / kPage);
    residency_.resize(pages);
    const auto* base = static_cast<const std::uint8_t*>(view_) + begin;
    for (std::size_t i = 0; i < pages; ++i) {
      residency_[i] = {};
      residency_[i].VirtualAddress = const_cast<std::uint8_t*>(base) + i * kPage;
    }
    if (!QueryWorkingSetEx(GetCurrentProcess(), residency_.data(),
                           static_cast<DWORD>(pages * sizeof(residency_[0])))) {
      return false;
    }
    return std::all_of(residency_.begin(), residency_.end(),
                       [](const PSAPI_WORKING_SET_EX_INFORMATION& page) {
                         return page.VirtualAttributes.Valid != 0;
                       });
  }

  void Truncate(std::int64_t length) override {
    LARGE_INTEGER target{};
    target.QuadPart = length;
    if (!SetFilePointerEx(handle_, target, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
      Fail("truncate failed", path_);
    }
    position_ = length;
  }

  void CheckLength(std::int64_t length) override {
    if (Length() < length) throw MakeShrankError(path_);
  }

  void CheckIntact(std::int64_t end) override {
    if (guard_ == nullptr) return;
    DWORD code = 0;
    const std::int64_t damage = ViewDamage(*guard_, code);
    if (damage >= 0 && damage < end) throw ReadError(path_, code);
  }

  std::int64_t DamagedFrom() override {
    DWORD code = 0;
    return guard_ == nullptr ? -1 : ViewDamage(*guard_, code);
  }

  // A view of the whole file; while it is open nobody can cut the file
  // short under it. A page that fails to read there is the guard's.
  std::span<const std::uint8_t> Map() override {
    if (view_ == nullptr && !mapTried_) {
      mapTried_ = true;
      if (device_.length >= 0 || !MapsSafely(path_)) return {};
      LARGE_INTEGER size{};
      if (GetFileSizeEx(handle_, &size) && size.QuadPart > 0 &&
          static_cast<std::uint64_t>(size.QuadPart) <= SIZE_MAX) {
        const HANDLE mapping = CreateFileMappingW(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
          void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
          const auto bytes = static_cast<std::size_t>(size.QuadPart);
          if (view != nullptr) guard_ = GuardView(view, bytes, handle_, mapping, &path_);
          if (guard_ != nullptr) {
            view_ = view;
            mappedBytes_ = bytes;
          } else {
            // Unwatched, a bad page would end the process: reads will do.
            if (view != nullptr) UnmapViewOfFile(view);
            CloseHandle(mapping);
          }
        }
      }
    }
    return {static_cast<const std::uint8_t*>(view_), mappedBytes_};
  }

  void Close() override {
    Unmap();
    // Clears handle_ before closing, so a failed close is not repeated by the destructor and a
    // second Close does nothing.
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) {
      Fail("close failed", path_);
    }
  }

 private:
  static OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
  }

  // Reads into buffer from offset until it is full or the file ends; returns
  // how many bytes came.
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const DWORD wanted =
          static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
      OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer.data() + done, wanted, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) break;  // asked from past the end
        throw ReadError(path_, code);
      }
      if (got == 0) {
        break;  // end of file
      }
      done += got;
    }
    return done;
  }

  void Unmap() {
    ReleaseView(std::exchange(guard_, nullptr));
    view_ = nullptr;
    mappedBytes_ = 0;
  }

  HANDLE handle_;
  std::string path_;
  std::int64_t position_ = 0;
  GuardedView* guard_ = nullptr;  // the view's, while mapped
  void* view_ = nullptr;
  std::size_t mappedBytes_ = 0;
  bool mapTried_ = false;
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> residency_;  // AtHand's answer from the system
  Geometry device_;  // length -1 for anything but a disk, volume or drive
  AlignedBuffer bounce_;
};

// What a folder listing's record says of the kind of its name.
EntryKind KindOf(const WIN32_FIND_DATAW& found) {
  // dwReserved0 holds the reparse tag only when the reparse attribute is set, hence both tests.
  // They come first because a link to a folder also carries the directory attribute; a junction
  // has another tag and counts as a directory.
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
    return EntryKind::Link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::Regular;
}

bool HasWildcard(std::string_view path) {
  return path.find_first_of("*?") != std::string_view::npos;
}

// Identity of an open file: its volume and its index on that volume.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  std::wstring wide;
  try {
    wide = Widen(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Held while its named object lives: the name is the folder's identity, so
// every spelling of one folder (a link, a mapped drive, 8.3 names) meets the
// same object, and nothing is written into the folder. A process that dies
// lets go with its handles.
class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE object) : object_(object) {}
  ~Win32FolderLock() override { CloseHandle(object_); }
  Win32FolderLock(const Win32FolderLock&) = delete;
  Win32FolderLock& operator=(const Win32FolderLock&) = delete;

 private:
  HANDLE object_;
};

// One name for the machine, whichever session a run is in; a session that may
// not make global names keeps its lock among its own programs.
std::wstring FolderLockName(const FileIdentity& identity, bool global) {
  std::wstring name = global ? L"Global\\" : L"Local\\";
  name += L"Tavrolin-output";
  const auto volume = static_cast<DWORD>(identity.volume);
  const auto indexHigh = static_cast<DWORD>(identity.file >> 32);
  const auto indexLow = static_cast<DWORD>(identity.file & 0xFFFFFFFFu);
  for (const DWORD part : {volume, indexHigh, indexLow}) {
    name += L'-';
    for (int shift = 28; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(part >> shift) & 0xF];
  }
  return name;
}

// The kind of what a link leads to, opened as reading would open it.
EntryKind LinkTarget(const std::string& path) {
  const HANDLE handle = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A link that leads nowhere ends here, but so does a target that may not be opened. Link itself
  // is never returned, as the open follows a chain to its end.
  if (handle == INVALID_HANDLE_VALUE) return EntryKind::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return EntryKind::Missing;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::Regular;
}

// What a device name leads to, asked without rights to read it, which a
// disk may refuse to anyone but an administrator: a disk, volume or drive
// (Device), something else there (Other), or nothing.
EntryKind DeviceKind(const std::string& path) {
  const HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME || code == ERROR_BAD_PATHNAME) {
      return EntryKind::Missing;
    }
    return EntryKind::Device;  // opening it to read will say why it cannot be read
  }
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? EntryKind::Device : EntryKind::Other;
}

// A device's length; where reading it is refused (a whole disk, to anyone
// but an administrator), the disk's as it answers without rights, so that
// the run goes on to open it and says why it cannot.
std::int64_t DeviceLength(const std::string& path, FileSystem& fs) {
  try {
    return fs.OpenRead(path)->Length();
  } catch (const FileError&) {
    const HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw;
    DISK_GEOMETRY_EX disk{};
    const bool known = Ask(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, disk);
    CloseHandle(handle);
    if (!known) throw;
    return disk.DiskSize.QuadPart;
  }
}

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<RawFile> OpenRead(const std::string& path) override {
    if (IsDevicePath(path)) {
      // Others go on using the disk or volume, mounted and written to.
      const HANDLE handle =
          CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        throw FileError("cannot open: " + path, static_cast<int>(code), path, SystemReason(code));
      }
      return std::make_unique<Win32RawFile>(handle, path, true);
    }
    // Others may go on writing or deleting the data file; we only read it.
    const HANDLE handle = CreateFileW(
        Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Fail("cannot open", path);
    }
    return std::make_unique<Win32RawFile>(handle, path);
  }

  // Others may read the new file but not write or delete it while it is open. The handle has write
  // access alone, so Read on it fails.
  std::unique_ptr<RawFile> CreateNew(const std::string& path) override {
    // CREATE_NEW fails on any name that stands already, links included.
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Fail("cannot create", path);
    }
    return std::make_unique<Win32RawFile>(handle, path);
  }

  std::int64_t Length(const std::string& path) override {
    if (IsDevicePath(path)) return DeviceLength(path, *this);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
      Fail("length unknown", path);
    }
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  EntryInfo Inspect(const std::string& path) override {
    // A name holding a wildcard is taken literally, and no Windows file has one.
    if (path.empty() || HasWildcard(path)) {
      return {};
    }
    if (IsDevicePath(path)) {
      EntryInfo info;
      info.kind = info.target = DeviceKind(path);
      return info;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
          code == ERROR_NO_MORE_FILES) {
        return {};
      }
      throw FileError("cannot list: " + path, static_cast<int>(code));
    }
    FindClose(search);
    const DWORD attributes = found.dwFileAttributes;
    EntryInfo info;
    info.kind = KindOf(found);
    info.target = info.kind == EntryKind::Link ? LinkTarget(path) : info.kind;
    info.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    info.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    return info;
  }

  std::vector<FolderEntry> ListFolder(const std::string& folder) override {
    // An empty folder means the current one. Join would turn it into "\*", the root of the drive.
    const std::string pattern =
        folder.empty() ? std::string("*")
                       : Join(WithoutTrailingSeparator(folder, PathStyle::Windows), "*");
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Widen(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) Fail("cannot list", folder);
    std::vector<FolderEntry> entries;
    do {
      const std::string name = encoding::WideToUtf8(found.cFileName);
      if (name != "." && name != "..") entries.push_back({name, KindOf(found)});
    } while (FindNextFileW(search, &found));
    // FindNextFileW returns false both at the end and on an error; the code is read before
    // FindClose can replace it.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
      throw FileError("cannot list: " + folder, static_cast<int>(code));
    }
    return entries;
  }

  void Remove(const std::string& path) override {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      Fail("cannot remove", path);
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Counts junctions too, unlike KindOf, so they are removed as entries instead of being refused
    // as folders.
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (directory && !link) {
      throw FileError("is a folder: " + path, static_cast<int>(ERROR_ACCESS_DENIED));
    }
    // A link to a folder is removed as a folder entry; the folder it points to stays.
    const BOOL removed = directory ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
    if (!removed) {
      Fail("cannot remove", path);
    }
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    // Links are followed and hard links match; two names that cannot be opened are not the same
    // file, even when spelled alike.
    const auto first = IdentityOf(a);
    const auto second = IdentityOf(b);
    return first && second && *first == *second;
  }

  std::optional<FileIdentity> Identify(const std::string& path) override {
    return IdentityOf(path);
  }

  // Rights on Windows are too many to read: a file made and dropped at once
  // tells (a folder under Program Files refuses it without elevation).
  bool CanCreateIn(const std::string& folder) override {
    std::wstring probe;
    try {
      probe = Widen(folder) + L"\\~tavrolin-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    } catch (const FileError&) {
      return false;
    }
    const HANDLE handle = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(handle);
    return true;
  }

  std::unique_ptr<FolderLock> LockFolder(const std::string& path) override {
    const auto identity = IdentityOf(path);
    if (!identity) return std::make_unique<FolderLock>();  // the run's own writes tell
    for (const bool global : {true, false}) {
      const HANDLE object = CreateMutexW(nullptr, FALSE, FolderLockName(*identity, global).c_str());
      const DWORD code = GetLastError();
      if (object != nullptr && code == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        return nullptr;
      }
      if (object != nullptr) return std::make_unique<Win32FolderLock>(object);
      // Another user's run holds the name, and its object is not ours to open.
      if (code == ERROR_ACCESS_DENIED) return nullptr;
    }
    return std::make_unique<FolderLock>();
  }

  std::string Join(std::string_view dir, std::string_view name) const override {
    std::string joined(dir);
    joined += '\\';
    joined += name;
    return joined;
  }

  PathStyle Style() const override { return PathStyle::Windows; }
};

}  // namespace

// Nothing measured to gain here yet: views are unmapped as files close.
void LeaveLastMappingToExit() {}

FileSystem& NativeFileSystem() {
  // Made on first use, which the language keeps to one thread; it has no data members, so callers
  // share no state through it.
  static Win32FileSystem fileSystem;
  return fileSystem;
}

}  // namespace tavrolin::files

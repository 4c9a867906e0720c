// Raw file access on Windows: the wide-character API, so that any file name
// works, and 64-bit positions throughout.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "files/file_system.h"

namespace tavrolin::files {
namespace {

std::wstring Widen(std::string_view text) {
  if (!encoding::IsValidUtf8(text)) {
    throw FileError("not a valid UTF-8 file name", static_cast<int>(ERROR_NO_UNICODE_TRANSLATION));
  }
  return encoding::Utf8ToWide(text);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  const DWORD code = GetLastError();
  throw FileError(what + ": " + path, static_cast<int>(code));
}

// A page of a mapped view that fails to read raises an exception that cannot
// be turned back into a failed read, and ends the process; removable, optical
// and network drives are where pages fail (a scratched disc, a stick pulled
// out, a share gone), so their files are read instead of mapped.
bool MapsSafely(const std::string& path) {
  std::wstring wide;
  try {
    wide = Widen(path);
  } catch (const FileError&) {
    return false;
  }
  std::wstring root(std::max<std::size_t>(wide.size(), MAX_PATH) + 1, L'\0');
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return false;
  }
  const UINT type = GetDriveTypeW(root.c_str());
  return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

class Win32RawFile final : public RawFile {
 public:
  Win32RawFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32RawFile() override {
    Unmap();
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const DWORD wanted =
          static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer.data() + done, wanted, &got, nullptr)) {
        Fail("read failed", path_);
      }
      if (got == 0) {
        break;  // end of file
      }
      done += got;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
    if (done < buffer.size()) {
      // The position moves on past the end as if the whole buffer had been read.
      MoveBy(static_cast<std::int64_t>(buffer.size() - done));
    }
    return done;
  }

  void Write(std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, data.data() + done, wanted, &written, nullptr)) {
        Fail("write failed", path_);
      }
      if (written == 0) {
        throw FileError("short write: " + path_, static_cast<int>(ERROR_DISK_FULL));
      }
      done += written;
    }
  }

  std::int64_t Position() const override {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle_, zero, &position, FILE_CURRENT)) {
      Fail("position unknown", path_);
    }
    return position.QuadPart;
  }

  void Seek(std::int64_t offset) override {
    LARGE_INTEGER target{};
    target.QuadPart = offset;
    if (!SetFilePointerEx(handle_, target, nullptr, FILE_BEGIN)) {
      Fail("seek failed", path_);
    }
  }

  std::int64_t Length() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
      Fail("length unknown", path_);
    }
    return size.QuadPart;
  }

  bool FavoursLargeWrites() const override { return true; }

  void Truncate(std::int64_t length) override {
    Seek(length);
    if (!SetEndOfFile(handle_)) Fail("truncate failed", path_);
  }

  void CheckLength(std::int64_t length) override {
    if (Length() < length) throw MakeShrankError(path_);
  }

  // A view of the whole file; while it is open nobody can cut the file short under it.
  std::span<const std::uint8_t> Map() override {
    if (view_ == nullptr && !mapTried_) {
      mapTried_ = true;
      if (!MapsSafely(path_)) return {};
      LARGE_INTEGER size{};
      if (GetFileSizeEx(handle_, &size) && size.QuadPart > 0 &&
          static_cast<std::uint64_t>(size.QuadPart) <= SIZE_MAX) {
        const HANDLE mapping = CreateFileMappingW(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
          view_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
          CloseHandle(mapping);  // the view keeps the mapping alive
          if (view_ != nullptr) mappedBytes_ = static_cast<std::size_t>(size.QuadPart);
        }
      }
    }
    return {static_cast<const std::uint8_t*>(view_), mappedBytes_};
  }

  void Close() override {
    Unmap();
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) {
      Fail("close failed", path_);
    }
  }

 private:
  void MoveBy(std::int64_t distance) {
    LARGE_INTEGER step{};
    step.QuadPart = distance;
    if (!SetFilePointerEx(handle_, step, nullptr, FILE_CURRENT)) {
      Fail("seek failed", path_);
    }
  }

  void Unmap() {
    if (view_ != nullptr) UnmapViewOfFile(std::exchange(view_, nullptr));
    mappedBytes_ = 0;
  }

  HANDLE handle_;
  std::string path_;
  void* view_ = nullptr;
  std::size_t mappedBytes_ = 0;
  bool mapTried_ = false;
};

// What a folder listing's record says of the kind of its name.
EntryKind KindOf(const WIN32_FIND_DATAW& found) {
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
  if (handle == INVALID_HANDLE_VALUE) return EntryKind::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return EntryKind::Missing;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::Regular;
}

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<RawFile> OpenRead(const std::string& path) override {
    // Others may go on writing or deleting the data file; we only read it.
    const HANDLE handle = CreateFileW(
        Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Fail("cannot open", path);
    }
    return std::make_unique<Win32RawFile>(handle, path);
  }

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

FileSystem& NativeFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}

}  // namespace tavrolin::files

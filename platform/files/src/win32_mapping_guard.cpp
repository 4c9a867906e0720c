#include "win32_mapping_guard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace tavrolin::files {
namespace {

// One data file is mapped at a time; a few slots leave room to spare.
constexpr int kSlots = 8;
constexpr std::int64_t kUndamaged = std::numeric_limits<std::int64_t>::max();
// An access violation on a page that reads well through the file is taken
// for a thread that touched the view while a stretch of it was swapped, and
// run again, this many times in a row before the page is swapped anyway.
constexpr int kRetries = 3;

// A stretch [begin, end) of a watched view: a view of the file of its own,
// or memory that holds the file's bytes read again, read-only.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool copied = false;
};

}  // namespace

struct GuardedView {
  std::uint8_t* base = nullptr;  // null: a free slot
  std::size_t size = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const std::string* path = nullptr;
  std::vector<Piece> pieces;
  // Read without the lock by the scan, which asks often.
  std::atomic<std::int64_t> damage{kUndamaged};
  std::atomic<DWORD> code{0};
  std::uintptr_t retriedPage = 0;
  int retries = 0;
};

namespace {

using Slot = GuardedView;

// Every field of every slot but damage and code is written and read only
// under the lock, by the handler and by the calls below.
SRWLOCK lock = SRWLOCK_INIT;
Slot slots[kSlots];
std::size_t pageBytes = 4096;
std::size_t granuleBytes = 65536;  // where views may begin
std::once_flag installOnce;

// Keeps the lowest offset, whichever thread faults first.
void RecordDamage(Slot& slot, std::int64_t offset, DWORD code) {
  std::int64_t lowest = slot.damage.load();
  while (offset < lowest && !slot.damage.compare_exchange_weak(lowest, offset)) {
  }
  DWORD none = 0;
  slot.code.compare_exchange_strong(none, code);
}

// Reads [offset, offset + into.size()) of the file; false, with the
// system's code, when the medium cannot give all of it.
bool ReadFileAt(HANDLE file, std::size_t offset, std::span<std::uint8_t> into, DWORD& code) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!ReadFile(file, into.data(), static_cast<DWORD>(into.size()), &got, &at)) {
    code = GetLastError();
    return false;
  }
  if (got != into.size()) {
    code = ERROR_HANDLE_EOF;
    return false;
  }
  return true;
}

// The file's bytes of [begin, end) in fresh read-only memory at the view's
// own addresses, zeros for the pages that fail to read; false when the
// addresses were taken meanwhile or no memory is left.
bool PlaceCopy(Slot& slot, std::size_t begin, std::size_t end) {
  void* at = VirtualAlloc(slot.base + begin, end - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (at == nullptr) return false;
  std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(at), end - begin);
  DWORD code = 0;
  if (!ReadFileAt(slot.file, begin, bytes, code)) {
    for (std::size_t page = 0; page < bytes.size(); page += pageBytes) {
      auto one = bytes.subspan(page, std::min(pageBytes, bytes.size() - page));
      if (!ReadFileAt(slot.file, begin + page, one, code)) {
        std::fill(one.begin(), one.end(), std::uint8_t{0});
        RecordDamage(slot, static_cast<std::int64_t>(begin + page), code);
      }
    }
  }
  DWORD previous = 0;
  VirtualProtect(at, end - begin, PAGE_READONLY, &previous);
  return true;
}

// [begin, end) of the file mapped again at the view's own addresses, or,
// where that fails, copied there; false when neither could be done.
bool Place(Slot& slot, Piece& part) {
  const auto offset = static_cast<std::uint64_t>(part.begin);
  if (!part.copied && MapViewOfFileEx(slot.mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                      static_cast<DWORD>(offset & 0xFFFFFFFFu),
                                      part.end - part.begin, slot.base + part.begin) != nullptr) {
    return true;
  }
  part.copied = true;
  return PlaceCopy(slot, part.begin, part.end);
}

// Puts the file's bytes read again in place of the granule of piece that
// holds offset, and the rest of the piece back as views of their own.
void Swap(Slot& slot, std::size_t index, std::size_t offset) {
  const Piece piece = slot.pieces[index];
  const std::size_t begin = offset / granuleBytes * granuleBytes;
  const std::size_t end = std::min(begin + granuleBytes, piece.end);
  UnmapViewOfFile(slot.base + piece.begin);
  std::vector<Piece> parts;
  if (piece.begin < begin) parts.push_back({piece.begin, begin, false});
  parts.push_back({begin, end, true});
  if (end < piece.end) parts.push_back({end, piece.end, false});
  slot.pieces.erase(slot.pieces.begin() + static_cast<std::ptrdiff_t>(index));
  for (Piece& part : parts) {
    // A stretch that could not be put back stays out of the pieces: a touch
    // there is then no longer the guard's to mend, and ends the process as
    // it would have without it.
    if (!Place(slot, part)) {
      RecordDamage(slot, static_cast<std::int64_t>(part.begin), ERROR_NOT_ENOUGH_MEMORY);
      continue;
    }
    slot.pieces.push_back(part);
  }
  std::sort(slot.pieces.begin(), slot.pieces.end(),
            [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
}

// Whether the page at offset reads well through the file.
bool PageReads(Slot& slot, std::size_t offset) {
  std::uint8_t page[4096];
  const std::size_t start = offset / sizeof page * sizeof page;
  DWORD code = 0;
  return ReadFileAt(slot.file, start, {page, std::min(sizeof page, slot.size - start)}, code);
}

LONG Recover(std::uintptr_t address, bool inPage) {
  for (Slot& slot : slots) {
    const auto base = reinterpret_cast<std::uintptr_t>(slot.base);
    if (slot.base == nullptr || address < base || address >= base + slot.size) continue;
    const std::size_t offset = address - base;
    const auto piece = std::find_if(slot.pieces.begin(), slot.pieces.end(), [&](const Piece& p) {
      return p.begin <= offset && offset < p.end;
    });
    if (piece == slot.pieces.end()) return EXCEPTION_CONTINUE_SEARCH;
    // Swapped while this thread waited for the lock.
    if (piece->copied) return EXCEPTION_CONTINUE_EXECUTION;
    const std::uintptr_t page = address / pageBytes;
    if (!inPage && PageReads(slot, offset)) {
      slot.retries = slot.retriedPage == page ? slot.retries + 1 : 1;
      slot.retriedPage = page;
      if (slot.retries < kRetries) return EXCEPTION_CONTINUE_EXECUTION;
    }
    slot.retriedPage = 0;
    Swap(slot, static_cast<std::size_t>(piece - slot.pieces.begin()), offset);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const bool inPage = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  // Reads only: nothing writes to a read-only view but a fault of its own.
  if ((!inPage && record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2 || record.ExceptionInformation[0] != 0) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  AcquireSRWLockExclusive(&lock);
  const LONG result = Recover(record.ExceptionInformation[1], inPage);
  ReleaseSRWLockExclusive(&lock);
  return result;
}

void Install() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (info.dwPageSize != 0) pageBytes = info.dwPageSize;
  if (info.dwAllocationGranularity != 0) granuleBytes = info.dwAllocationGranularity;
  AddVectoredExceptionHandler(1, OnFault);
}

}  // namespace

GuardedView* GuardView(void* start, std::size_t size, HANDLE file, HANDLE mapping,
                       const std::string* path) {
  std::call_once(installOnce, Install);
  AcquireSRWLockExclusive(&lock);
  Slot* free = nullptr;
  for (Slot& slot : slots) {
    if (slot.base != nullptr) continue;
    free = &slot;
    free->size = size;
    free->file = file;
    free->mapping = mapping;
    free->path = path;
    free->pieces.assign(1, Piece{0, size, false});
    free->damage.store(kUndamaged);
    free->code.store(0);
    free->retriedPage = 0;
    free->retries = 0;
    free->base = static_cast<std::uint8_t*>(start);
    break;
  }
  ReleaseSRWLockExclusive(&lock);
  return free;
}

void ReleaseView(GuardedView* view) {
  if (view == nullptr) return;
  AcquireSRWLockExclusive(&lock);
  for (const Piece& piece : view->pieces) {
    void* at = view->base + piece.begin;
    if (piece.copied) {
      VirtualFree(at, 0, MEM_RELEASE);
    } else {
      UnmapViewOfFile(at);
    }
  }
  view->pieces.clear();
  CloseHandle(view->mapping);
  view->base = nullptr;
  ReleaseSRWLockExclusive(&lock);
}

std::int64_t ViewDamage(const GuardedView& view, DWORD& code) {
  const std::int64_t lowest = view.damage.load();
  code = view.code.load();
  return lowest == kUndamaged ? -1 : lowest;
}

const std::string& ViewPath(const GuardedView& view) { return *view.path; }

bool InGuardedView(const void* data, std::size_t size, const GuardedView*& view,
                   std::int64_t& offset) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  AcquireSRWLockShared(&lock);
  bool found = false;
  for (const Slot& slot : slots) {
    const auto base = reinterpret_cast<std::uintptr_t>(slot.base);
    if (slot.base == nullptr || at < base || at + size > base + slot.size) continue;
    view = &slot;
    offset = static_cast<std::int64_t>(at - base);
    found = true;
    break;
  }
  ReleaseSRWLockShared(&lock);
  return found;
}

void TouchPages(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const volatile std::uint8_t*>(data);
  for (std::size_t at = 0; at < size; at += pageBytes) static_cast<void>(bytes[at]);
  if (size > 0) static_cast<void>(bytes[size - 1]);
}

}  // namespace tavrolin::files

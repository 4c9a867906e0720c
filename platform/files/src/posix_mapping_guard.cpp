#include "posix_mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

namespace tavrolin::files {
namespace {

// One data file is mapped at a time; a few slots leave room to spare.
constexpr int kSlots = 8;
constexpr std::int64_t kUndamaged = std::numeric_limits<std::int64_t>::max();
// Read and written from the signal handler, so lock-free atomics only:
// begin 0 is a free slot.
std::atomic<std::uintptr_t> slotBegin[kSlots];
std::atomic<std::uintptr_t> slotEnd[kSlots];
std::atomic<int> slotDescriptor[kSlots];
std::atomic<const std::string*> slotPath[kSlots];
std::atomic<std::int64_t> slotDamage[kSlots];
static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<std::uintptr_t>::is_always_lock_free);
std::uintptr_t pageSize = 4096;
struct sigaction previousAction {};
std::once_flag installOnce;

int FindSlot(std::uintptr_t address) {
  for (int i = 0; i < kSlots; ++i) {
    std::uintptr_t begin = slotBegin[i].load();
    if (begin != 0 && begin <= address && address < slotEnd[i].load()) return i;
  }
  return -1;
}

// Keeps the lowest offset, whichever thread faults first.
void RecordDamage(int slot, std::int64_t offset) {
  std::int64_t lowest = slotDamage[slot].load();
  while (offset < lowest && !slotDamage[slot].compare_exchange_weak(lowest, offset)) {
  }
}

void OnBusError(int signal, siginfo_t* info, void* /*context*/) {
  const int savedErrno = errno;
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  int slot = info->si_code > 0 ? FindSlot(address) : -1;
  if (slot >= 0) {
    // Zeros in place of the page that failed; the faulting access then runs
    // again and reads them. Other pages stay as they are: they may be fine.
    std::uintptr_t intoPage = address & (pageSize - 1);
    void* page = static_cast<char*>(info->si_addr) - intoPage;
    void* zeros = ::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      RecordDamage(slot, static_cast<std::int64_t>(address - intoPage - slotBegin[slot].load()));
      errno = savedErrno;
      return;
    }
  }
  // Not ours, or no zeros to be had: the earlier disposition takes it, when
  // the access faults again or, for a signal sent by someone, at once.
  ::sigaction(SIGBUS, &previousAction, nullptr);
  if (info->si_code <= 0) ::raise(signal);
  errno = savedErrno;
}

void Install() {
  long size = ::sysconf(_SC_PAGESIZE);
  if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

bool GuardMapping(const void* start, std::size_t size, int descriptor, const std::string* path) {
  std::call_once(installOnce, Install);
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  for (int i = 0; i < kSlots; ++i) {
    if (slotBegin[i].load() != 0) continue;
    slotEnd[i].store(begin + size);
    slotDescriptor[i].store(descriptor);
    slotPath[i].store(path);
    slotDamage[i].store(kUndamaged);
    slotBegin[i].store(begin);
    return true;
  }
  return false;
}

void UnguardMapping(const void* start) {
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  for (int i = 0; i < kSlots; ++i) {
    if (slotBegin[i].load() == begin) slotBegin[i].store(0);
  }
}

bool FindGuarded(const void* address, GuardedFile& place) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  int slot = FindSlot(at);
  if (slot < 0) return false;
  place.descriptor = slotDescriptor[slot].load();
  place.path = slotPath[slot].load();
  place.offset = static_cast<std::int64_t>(at - slotBegin[slot].load());
  std::int64_t lowest = slotDamage[slot].load();
  place.damage = lowest == kUndamaged ? -1 : lowest;
  return true;
}

std::int64_t MappingDamage(const void* start) {
  int slot = FindSlot(reinterpret_cast<std::uintptr_t>(start));
  if (slot < 0) return -1;
  std::int64_t lowest = slotDamage[slot].load();
  return lowest == kUndamaged ? -1 : lowest;
}

void TouchGuarded(const void* address) {
  static_cast<void>(*static_cast<const volatile std::uint8_t*>(address));
}

}  // namespace tavrolin::files

#include "posix_mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tavrolin::files {
namespace {

// One data file is mapped at a time; a few slots leave room to spare.
constexpr int kSlots = 8;
// Read from the signal handler, so plain atomics only: begin 0 is a free slot.
std::atomic<std::uintptr_t> slotBegin[kSlots];
std::atomic<std::uintptr_t> slotEnd[kSlots];
std::atomic<int> slotDescriptor[kSlots];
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

// Whether the page at address lies wholly past the file's end as it is now,
// rather than failing to read (that must not pass for zeros).
bool PastTheEnd(int slot, std::uintptr_t address) {
  struct stat info {};
  if (::fstat(slotDescriptor[slot].load(), &info) != 0) return false;
  std::uintptr_t page = address & ~(pageSize - 1);
  return page - slotBegin[slot].load() >= static_cast<std::uintmax_t>(info.st_size);
}

void OnBusError(int signal, siginfo_t* info, void* /*context*/) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  int slot = info->si_code > 0 ? FindSlot(address) : -1;
  if (slot >= 0 && PastTheEnd(slot, address)) {
    // Zeros from the faulting page to the end of the mapping; the faulting
    // access then runs again and reads them.
    std::uintptr_t intoPage = address & (pageSize - 1);
    void* page = static_cast<char*>(info->si_addr) - intoPage;
    void* zeros = ::mmap(page, slotEnd[slot].load() - (address - intoPage), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) return;
  }
  // Not ours, or a page that failed to read: the earlier disposition takes
  // it, when the access faults again or, for a signal sent by someone, at once.
  ::sigaction(SIGBUS, &previousAction, nullptr);
  if (info->si_code <= 0) ::raise(signal);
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

bool GuardMapping(const void* start, std::size_t size, int descriptor) {
  std::call_once(installOnce, Install);
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  for (int i = 0; i < kSlots; ++i) {
    if (slotBegin[i].load() != 0) continue;
    slotEnd[i].store(begin + size);
    slotDescriptor[i].store(descriptor);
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

bool IsGuardedPastTheEnd(const void* address) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  int slot = FindSlot(at);
  return slot >= 0 && PastTheEnd(slot, at);
}

void TouchGuarded(const void* address) {
  static_cast<void>(*static_cast<const volatile std::uint8_t*>(address));
}

}  // namespace tavrolin::files

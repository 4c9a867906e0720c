// Keeps a mapped data file from ending the process with SIGBUS when one of
// its pages cannot be read: a damaged disc or a failing stick answers EIO, a
// device or server goes away, or another program cuts the file short. The
// page then reads as zeros and the mapping is marked as damaged from there,
// so that whoever trusts its bytes asks first (MappingDamage) and fails.
// The handler runs in whichever thread touched the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrolin::files {

// Watches [start, start + size), mapped from offset 0 of descriptor's file,
// whose name is path (kept by the caller until UnguardMapping); false when no
// more mappings can be watched.
bool GuardMapping(const void* start, std::size_t size, int descriptor, const std::string* path);
void UnguardMapping(const void* start);

// A watched mapping that holds an address.
struct GuardedFile {
  int descriptor = -1;
  const std::string* path = nullptr;
  std::int64_t offset = 0;   // of the address in the file
  std::int64_t damage = -1;  // as MappingDamage says
};
// Whether address lies in a watched mapping; fills place when it does.
bool FindGuarded(const void* address, GuardedFile& place);

// The offset of the lowest page of the mapping at start that failed to read
// and now reads as zeros; -1 when none has.
std::int64_t MappingDamage(const void* start);

// Reads the byte at address of a watched mapping, so that a page that fails
// is replaced with zeros (and recorded) before the kernel itself reads it.
void TouchGuarded(const void* address);

}  // namespace tavrolin::files

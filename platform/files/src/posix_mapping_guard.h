// Keeps a mapped data file readable when another program shrinks it: the
// pages past its new end read as zeros, as a read past the end does, where
// they would otherwise end the process with SIGBUS. A page that fails to
// read for another reason still does: its bytes are not known to be zeros.
#pragma once

#include <cstddef>

namespace tavrolin::files {

// Watches [start, start + size), mapped from offset 0 of descriptor's file;
// false when no more mappings can be watched.
bool GuardMapping(const void* start, std::size_t size, int descriptor);
void UnguardMapping(const void* start);
// Whether address lies in a watched mapping, in a page now past the file's end.
bool IsGuardedPastTheEnd(const void* address);
// Reads the byte at address of a watched mapping, so that a page gone from
// the file is replaced with zeros before the kernel itself reads it.
void TouchGuarded(const void* address);

}  // namespace tavrolin::files

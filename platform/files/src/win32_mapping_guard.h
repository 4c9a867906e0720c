// Keeps a mapped view of a data file from ending the process when one of its
// pages cannot be read: a bad sector of a disk, a stick pulled out, a share
// gone. Windows raises an in-page error there (Wine an access violation);
// a vectored handler then puts the file's bytes, read again one page at a
// time, in place of the 64 KiB stretch that holds the page, with zeros for
// the pages that still fail, and marks the view as damaged from the lowest of
// them, so that whoever trusts its bytes asks first (ViewDamage) and fails.
// The handler runs in whichever thread touched the page; the others that
// touch the stretch while it is swapped wait for it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrolin::files {

// A watched view.
struct GuardedView;

// Watches the read-only view at start of size bytes, mapped from offset 0 of
// file through mapping, and takes both the view and mapping over; file and
// path (its name) stay the caller's until ReleaseView. Null when no more
// views can be watched, and then the caller keeps them.
GuardedView* GuardView(void* start, std::size_t size, HANDLE file, HANDLE mapping,
                       const std::string* path);
// Unmaps whatever stands in the watched view's place now and closes its mapping.
void ReleaseView(GuardedView* view);

// The offset of the lowest page of view that failed to read and now reads
// as zeros; -1 when none has. The system's code for the failure goes into
// code. No system call.
std::int64_t ViewDamage(const GuardedView& view, DWORD& code);

// The name of view's file.
const std::string& ViewPath(const GuardedView& view);

// Whether [data, data + size) lies in a watched view (of any file); its
// offset there.
bool InGuardedView(const void* data, std::size_t size, const GuardedView*& view,
                   std::int64_t& offset);

// Reads every page of [data, data + size) of a watched view once, so that a
// page that fails is swapped (and recorded) before the caller looks again.
void TouchPages(const void* data, std::size_t size);

}  // namespace tavrolin::files

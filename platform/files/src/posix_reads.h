// Positioned reads of a descriptor that go on until the buffer is full or
// the file ends, as every reader of data here wants them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrolin::files {

// Reads into out from offset, again after an interrupted or short read: the
// bytes read (fewer only at the file's end), or -1 with errno set.
inline ssize_t ReadFullyAt(int descriptor, std::span<std::uint8_t> out, std::int64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(descriptor, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace tavrolin::files

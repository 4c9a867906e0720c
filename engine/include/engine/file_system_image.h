// Whether a data file is the image of a whole file system, whose waves may
// lie in fragmented files: the scan tells its sink, the report warns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrolin::engine {

// What the first bytes of a data file say it is.
enum class FileSystemImage : std::uint8_t { None, Ext, Fat, Ntfs };
FileSystemImage DetectFileSystemImage(std::span<const std::uint8_t> start);
// Bytes DetectFileSystemImage looks at, at most.
inline constexpr std::size_t kFileSystemProbeBytes = 4096;

}  // namespace tavrolin::engine

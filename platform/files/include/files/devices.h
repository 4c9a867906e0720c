// Whole disks, volumes and drives read like files: how Windows names them,
// and reading from media that give only whole sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace tavrolin::files {

// A name of the Windows device namespace for a whole disk, volume or drive
// (\\.\E:, \\.\PhysicalDrive1, \\.\CdRom0, \\?\Volume{...}), not a file on
// one (\\.\E:\x.bin, \\?\C:\x.bin).
bool IsDevicePath(std::string_view path);

// A Windows pipe name (\\.\pipe\NAME, or \\HOST\pipe\NAME for a pipe
// of another machine), which is read as a stream, front to back.
bool IsPipePath(std::string_view path);

// Bytes read from a device at once: a whole number of any sector size.
inline constexpr std::size_t kDevicePieceBytes = 1 << 20;

// Fills into from offset, both a whole number of sectors (into's address
// too), and returns how many bytes it got: fewer only at the medium's end.
// Throws FileError when the medium fails.
using SectorRead = std::function<std::size_t(std::int64_t offset, std::span<std::uint8_t> into)>;

// Reads out.size() bytes at offset of a medium of length bytes whose reads
// must begin and end on sector boundaries, in pieces through bounce (sector
// aligned, a whole number of sectors), and cuts the bytes asked for out of
// them. Bytes past the end are zeros. Returns how many came from the medium.
std::size_t ReadSectors(std::int64_t offset, std::span<std::uint8_t> out, std::int64_t length,
                        std::int64_t sector, std::span<std::uint8_t> bounce,
                        const SectorRead& read);

}  // namespace tavrolin::files

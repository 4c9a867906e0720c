/*
 * Tells from the leading bytes of a volume or image which file system it holds, by comparing
 * signatures at fixed offsets. Each test checks first that the span reaches far enough, so a short
 * or empty one ends as None.
 */
#include "engine/file_system_image.h"

#include <algorithm>
#include <string_view>

namespace tavrolin::engine {

FileSystemImage DetectFileSystemImage(std::span<const std::uint8_t> start) {
  const auto holds = [&start](std::size_t at, std::string_view text) {
    return start.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), start.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The ext2/3/4 superblock sits 1024 bytes in; its magic 56 bytes into it.
  constexpr std::size_t kExtMagic = 1024 + 56;
  if (start.size() >= kExtMagic + 2 && start[kExtMagic] == 0x53 && start[kExtMagic + 1] == 0xEF) {
    return FileSystemImage::Ext;
  }
  if (holds(3, "NTFS    ")) return FileSystemImage::Ntfs;
  constexpr std::size_t kBootSignature = 510;
  const bool bootSector = start.size() >= kBootSignature + 2 && start[kBootSignature] == 0x55 &&
                          start[kBootSignature + 1] == 0xAA;
  // These names count only together with 0x55 0xAA at 510, while NTFS above is accepted on its
  // name alone.
  if (bootSector && (holds(54, "FAT") || holds(82, "FAT32") || holds(3, "EXFAT   "))) {
    return FileSystemImage::Fat;
  }
  return FileSystemImage::None;
}

}  // namespace tavrolin::engine

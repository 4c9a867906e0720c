/*
 * Recognises Windows device and pipe paths by their spelling alone, without opening anything, and
 * reads arbitrary byte ranges from media that must be read in whole sectors. ReadSectors takes the
 * actual read as a callback, so its sector arithmetic does not depend on how the device was
 * opened.
 */
#include "files/devices.h"

#include <algorithm>
#include <cctype>

namespace tavrolin::files {

bool IsDevicePath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Five characters are the four of the prefix and at least one of a name.
  if (path.size() < 5 || !separator(path[0]) || !separator(path[1]) ||
      (path[2] != '.' && path[2] != '?') || !separator(path[3])) {
    return false;
  }
  // One name after the prefix: anything further is a path on the device.
  const std::string_view name = path.substr(4);
  return std::none_of(name.begin(), name.end(), separator);
}

bool IsPipePath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() < 2 || !separator(path[0]) || !separator(path[1])) return false;
  const auto host = std::find_if(path.begin() + 2, path.end(), separator);
  if (host == path.begin() + 2 || host == path.end()) return false;
  const std::string_view rest = path.substr(static_cast<std::size_t>(host - path.begin()) + 1);
  constexpr std::string_view kPipe = "pipe";
  if (rest.size() <= kPipe.size() + 1 || !separator(rest[kPipe.size()])) return false;
  for (std::size_t i = 0; i < kPipe.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(rest[i])) != kPipe[i]) return false;
  }
  return true;
}

std::size_t ReadSectors(std::int64_t offset, std::span<std::uint8_t> out, std::int64_t length,
                        std::int64_t sector, std::span<std::uint8_t> bounce,
                        const SectorRead& read) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const std::int64_t dataEnd = std::min(offset + static_cast<std::int64_t>(out.size()), length);
  // Rounded down to whole sectors: 1300 bytes of bounce with 512-byte sectors give pieces of 1024.
  // A bounce smaller than one sector reads nothing.
  const std::int64_t piece = static_cast<std::int64_t>(bounce.size()) / sector * sector;
  std::int64_t at = offset;
  while (at < dataEnd) {
    const std::int64_t begin = at / sector * sector;
    const std::int64_t end = std::min(begin + piece, (dataEnd + sector - 1) / sector * sector);
    const auto wanted = static_cast<std::size_t>(end - begin);
    const std::size_t got = std::min(read(begin, bounce.first(wanted)), wanted);
    // For 100 bytes at offset 700 with 512-byte sectors, begin is 512 and end 1024; usable is 800
    // - 700 = 100, copied from 188 bytes into bounce.
    const std::int64_t usable = std::min(begin + static_cast<std::int64_t>(got), dataEnd) - at;
    if (usable <= 0) break;
    std::copy_n(bounce.begin() + (at - begin), usable, out.begin() + (at - offset));
    at += usable;
    if (got < wanted) break;  // the medium ends here
  }
  return static_cast<std::size_t>(std::max<std::int64_t>(at - offset, 0));
}

}  // namespace tavrolin::files

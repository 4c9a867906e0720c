/*
 * Writes each byte as two digits, high half first: 0x0A gives "0a", a whole digest 64 characters.
 */
#include "digest/sha256.h"

namespace tavrolin::digest {

std::string ToHex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace tavrolin::digest

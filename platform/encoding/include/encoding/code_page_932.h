// Code Page 932 (Shift_JIS as Windows writes it), the encoding of settings
// files and of every text at an ANSI Win32 call on a Japanese system.
// Conversion goes through the platform's converter: iconv's "CP932" on POSIX,
// MultiByteToWideChar/WideCharToMultiByte on Windows.
//
// Never fails: a byte or byte pair that the converter cannot read becomes one
// U+FFFD (a pair when a lead byte is followed by a byte of the trail range,
// else the single byte); a character that Code Page 932 cannot hold, or an
// ill-formed part of the UTF-8, becomes "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrolin::encoding {

std::string Cp932ToUtf8(std::string_view bytes);
std::string Utf8ToCp932(std::string_view text);

// The first and the second byte of a two-byte character.
bool IsCp932LeadByte(unsigned char byte);
bool IsCp932TrailByte(unsigned char byte);

// 2 when bytes[position] is a lead byte followed by a trail byte, else 1.
// position must be below bytes.size().
std::size_t Cp932CharacterLength(std::string_view bytes, std::size_t position);

}  // namespace tavrolin::encoding

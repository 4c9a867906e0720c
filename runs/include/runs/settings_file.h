// The INI reader under ReadSetting, ours on every platform so that every
// platform reads a settings file alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace tavrolin::runs {

// The longest value, in bytes of the stored encoding.
inline constexpr std::size_t MaxValueBytes = 255;

// The value of key in section of the INI file at path (UTF-8) in fs, as UTF-8;
// nothing when the file cannot be opened or the section or the key is missing.
//
// The file's encoding: a UTF-8 or UTF-16LE byte-order mark decides; else a
// file that is valid UTF-8 throughout is UTF-8; else it is Code Page 932.
//
// Section and key names compare without regard to ASCII case; the first
// matching section and the first matching key in it count. Blanks (spaces and
// tabs) around the key, the '=' and the value are dropped, and then a value
// wholly enclosed in one pair of double or single quotes loses them. Lines
// whose first non-blank character is ';' are comments; lines without '=' are
// ignored. A section header is '[' name ']', the name running to the last ']'
// of the line. The value is cut to MaxValueBytes of the stored encoding, never
// inside a character, and ends at a NUL character. The file is streamed, so a
// file of any size or content is read in little memory; a read error ends the
// file where it happens.
std::optional<std::string> ReadIniValue(files::FileSystem& fs, const std::string& path,
                                        std::string_view section, std::string_view key);

}  // namespace tavrolin::runs

// The INI reader under ReadSetting, ours on every platform so that every
// platform reads a settings file alike.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_system.h"

namespace tavrolin::runs {

// The longest value, in bytes of the stored encoding.
inline constexpr std::size_t kMaxValueBytes = 255;

// Which keys a reading keeps, each in a slot of its own: slotOf is asked
// about a key's name as UTF-8 with its ASCII letters in lower case and gives
// its slot below slots, or nothing for a key not wanted; no name longer than
// longestName bytes is wanted.
struct WantedKeys {
  std::size_t longestName = 0;
  std::size_t slots = 0;
  std::function<std::optional<std::size_t>(std::string_view name)> slotOf;
};

// The kept keys of one section.
class IniSection {
 public:
  using Values = std::vector<std::optional<std::string>>;  // by slot

  IniSection() = default;
  explicit IniSection(Values values) : values_(std::move(values)) {}

  // The value in slot; nothing when its key was missing.
  const std::optional<std::string>& Value(std::size_t slot) const;

 private:
  Values values_;
};

// The wanted keys of section in the INI file at path (UTF-8) in fs, as UTF-8,
// in one pass over the file; none when the file cannot be opened or the
// section is missing.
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
// of the line. The value is cut to kMaxValueBytes of the stored encoding, never
// inside a character, and ends at a NUL character. The file is streamed, so a
// file of any size or content is read in little memory beyond the kept
// values; a read error ends the file where it happens.
IniSection ReadIniSection(files::FileSystem& fs, const std::string& path, std::string_view section,
                          const WantedKeys& wanted);

// The value of one key, read as ReadIniSection reads it.
std::optional<std::string> ReadIniValue(files::FileSystem& fs, const std::string& path,
                                        std::string_view section, std::string_view key);

}  // namespace tavrolin::runs

// Settings files: an INI file with one section "Tavrolin" that drives a batch
// run, and the readings of its values that the batch run relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "runs/settings_file.h"

namespace tavrolin::runs {

// The original program's code module held both its start procedure and its
// settings reader; the reader lives here, below the windows, because the batch
// run needs it, and the start and the open-file dialog stay in
// ui::Module1 (ui/module1.h). Two namespaces, one module of the original.
namespace Module1 {

// The value of key in the section "Tavrolin" of iniFile (a UTF-8 path) as
// UTF-8, trimmed of spaces; defaultValue, trimmed, when the file, the section
// or the key is missing. Reads the file at every call and never fails.
std::string ReadSetting(files::FileSystem& fs, std::string_view key, std::string_view defaultValue,
                        const std::string& iniFile);

}  // namespace Module1

// The last "File" key a batch run can reach: its count is 16-bit.
inline constexpr int kMaxFileEntry = 32767;

// A settings file read once for a batch run: the keys "Files", "Base", "Name"
// and "File" followed by 1 to kMaxFileEntry in decimal without leading zeros,
// so that a run costs one pass over the file whatever its size.
class BatchSettings {
 public:
  BatchSettings(files::FileSystem& fs, const std::string& iniFile);

  // key as ReadSetting would have read it when this was made; any other key
  // reads as missing.
  std::string Read(std::string_view key, std::string_view defaultValue) const;

 private:
  IniSection section_;
};

// The number at the start of text, as the runtime reads numbers: blanks, tabs
// and line feeds anywhere are ignored; an optional sign, digits, at most one
// decimal point and an optional exponent (E or D), or &H hex or &O octal
// digits; reading stops at the first character that cannot continue the
// number. A text that does not begin with a number reads as 0. A number too
// large for a double reads as an infinity.
double ReadNumber(std::string_view text);

// number rounded to the nearest whole number, a half going to the even one;
// nothing when that lies outside -32768..32767.
std::optional<std::int16_t> RoundToInt16(double number);

// A "Base" value that can stand at the start of an output file's name: none
// of \ / : * ? " < > |, no control character, no bidirectional control (which
// would show the name as another), and not dots alone (a hidden name).
bool IsSafeBaseName(std::string_view text);

}  // namespace tavrolin::runs

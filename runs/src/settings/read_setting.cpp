#include "runs/settings.h"
#include "runs/settings_file.h"
#include "runs/text.h"

namespace tavrolin::runs::Module1 {

std::string ReadSetting(files::FileSystem& fs, std::string_view key, std::string_view defaultValue,
                        const std::string& iniFile) {
  const std::optional<std::string> value = ReadIniValue(fs, iniFile, "Tavrolin", key);
  return TrimSpaces(value ? std::string_view(*value) : defaultValue);
}

}  // namespace tavrolin::runs::Module1

#include "runs/settings.h"
#include "runs/settings_file.h"

namespace tavrolin::runs::Module1 {

namespace {

std::string_view TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ReadSetting(std::string_view key, std::string_view defaultValue, const std::string& iniFile) {
  const std::optional<std::string> value = ReadIniValue(iniFile, "Tavrolin", key);
  return std::string(TrimSpaces(value ? std::string_view(*value) : defaultValue));
}

}  // namespace tavrolin::runs::Module1

#include "runs/settings.h"
#include "runs/settings_file.h"
#include "runs/text.h"

namespace tavrolin::runs {

namespace {

constexpr const char* kSection = "Tavrolin";

std::string ValueOrDefault(const std::optional<std::string>& value, std::string_view defaultValue) {
  return TrimSpaces(value ? std::string_view(*value) : defaultValue);
}

// The slots of a batch run's keys: "Files", "Base", "Name", then each "File" entry.
enum : std::size_t { kFilesSlot, kBaseSlot, kNameSlot, kFirstEntrySlot };

// The slot of a key's name in lower case: one of the three, or "file" and a
// number from 1 to kMaxFileEntry as "File" keys are written.
std::optional<std::size_t> BatchSlot(std::string_view name) {
  if (name == "files") return kFilesSlot;
  if (name == "base") return kBaseSlot;
  if (name == "name") return kNameSlot;
  if (!name.starts_with("file")) return std::nullopt;
  const std::string_view digits = name.substr(4);
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > kMaxFileEntry) return std::nullopt;
  return kFirstEntrySlot + static_cast<std::size_t>(number - 1);
}

const WantedKeys& BatchKeys() {
  static const WantedKeys keys{std::string_view("file32767").size(),
                               kFirstEntrySlot + static_cast<std::size_t>(kMaxFileEntry),
                               BatchSlot};
  return keys;
}

}  // namespace

namespace Module1 {

std::string ReadSetting(files::FileSystem& fs, std::string_view key, std::string_view defaultValue,
                        const std::string& iniFile) {
  return ValueOrDefault(ReadIniValue(fs, iniFile, kSection, key), defaultValue);
}

}  // namespace Module1

BatchSettings::BatchSettings(files::FileSystem& fs, const std::string& iniFile)
    : section_(ReadIniSection(fs, iniFile, kSection, BatchKeys())) {}

std::string BatchSettings::Read(std::string_view key, std::string_view defaultValue) const {
  const std::optional<std::size_t> slot = BatchSlot(AsciiLower(key));
  if (!slot) return TrimSpaces(defaultValue);
  return ValueOrDefault(section_.Value(*slot), defaultValue);
}

}  // namespace tavrolin::runs

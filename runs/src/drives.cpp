#include "runs/drives.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "runs/text.h"

namespace tavrolin::runs {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> EntryComponents(const std::string& entry) {
  std::vector<std::string> components;
  std::string current;
  auto flush = [&] {
    if (current == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!current.empty() && current != ".") {
      components.push_back(current);
    }
    current.clear();
  };
  for (const char c : entry) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return components;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(fs::path(path), error).type() != fs::file_type::not_found && !error;
}

// The one name in folder that matches name without regard to ASCII case.
std::optional<std::string> UniqueCaseMatch(const std::string& folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator it(fs::path(folder.empty() ? "." : folder), error);
  if (error) return std::nullopt;
  std::optional<std::string> found;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const std::string candidate = it->path().filename().string();
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    if (found) return std::nullopt;  // two spellings: neither is the one meant
    found = candidate;
  }
  if (error) return std::nullopt;
  return found;
}

std::string Utf8FirstCharacter(const std::string& text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return text.substr(0, length);
}

}  // namespace

std::string DriveLetter(const std::string& drive) { return Utf8FirstCharacter(drive); }

std::string LetterDrives::Locate(const std::string& drive, const std::string& entry) const {
  return DriveLetter(drive) + ":" + entry;
}

FolderDrive::FolderDrive(std::string root) : root_(std::move(root)) {}

std::string FolderDrive::Locate(const std::string& /*drive*/, const std::string& entry) const {
  return LocateUnderFolder(root_, entry);
}

std::string EnvironmentDrives::Locate(const std::string& drive, const std::string& entry) const {
  if (const auto folder = DriveFolderFromEnvironment(drive)) {
    return LocateUnderFolder(*folder, entry);
  }
  return LetterDrives().Locate(drive, entry);
}

std::unique_ptr<Drives> NativeDrives() {
#ifdef _WIN32
  return std::make_unique<LetterDrives>();
#else
  return std::make_unique<EnvironmentDrives>();
#endif
}

std::optional<std::string> DriveFolderFromEnvironment(const std::string& drive) {
  if (drive.empty()) return std::nullopt;
  char letter = drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const std::string variable = std::string("TAVROLIN_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string LocateUnderFolder(const std::string& root, const std::string& entry) {
  const std::vector<std::string> components = EntryComponents(entry);
  std::string literal = root;
  for (const std::string& component : components) literal = JoinPath(literal, component);
  if (Exists(literal)) return literal;

  std::string current = root;
  for (const std::string& component : components) {
    const std::string exact = JoinPath(current, component);
    if (Exists(exact)) {
      current = exact;
      continue;
    }
    const auto match = UniqueCaseMatch(current, component);
    if (!match) return literal;
    current = JoinPath(current, *match);
  }
  return current;
}

}  // namespace tavrolin::runs

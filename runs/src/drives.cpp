/*
 * Turns a drive text and an entry into one path, either by joining them as letter, colon and entry
 * or by following the entry below a folder that stands for the drive. The two factories choose by
 * path style: Windows gets the letters, other styles get folders, taken from the environment and,
 * for the desktop program, from the saved settings after it. A drive with no folder falls back to
 * the letter form. Finding nothing is not an error here: Locate still returns a path, and the
 * caller's own test finds it missing.
 */
#include "runs/drives.h"

#include <cstdlib>
#include <vector>

#include "encoding/utf8.h"
#include "language/language.h"
#include "runs/text.h"

namespace tavrolin::runs {

namespace {

// Splits at both slashes on every platform and settles dots by text alone. Empty pieces and "."
// vanish; ".." drops the piece before it, or nothing at the top, so "\a\..\..\b.dat" gives just
// "b.dat" and no ".." reaches the join.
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
  // The last piece has no separator after it to flush it.
  flush();
  return components;
}

// name inside folder. An empty folder is the current one; a folder that ends
// in a separator, as the root "/" does, gets no second one.
std::string Inside(files::FileSystem& fs, const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return fs.Join(files::WithoutTrailingSeparator(folder, fs.Style()), name);
}

// Folders count too, since the walk also asks about the steps on the way. A name the file system
// rejects counts as absent.
bool Exists(files::FileSystem& fs, const std::string& path) {
  try {
    return fs.Inspect(path).kind != files::EntryKind::Missing;
  } catch (const files::FileError&) {
    return false;
  }
}

// The one name in folder that matches name without regard to ASCII case.
std::optional<std::string> UniqueCaseMatch(files::FileSystem& fs, const std::string& folder,
                                           const std::string& name) {
  std::vector<files::FolderEntry> entries;
  try {
    entries = fs.ListFolder(folder.empty() ? "." : folder);
  } catch (const files::FileError&) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (const files::FolderEntry& candidate : entries) {
    if (!EqualIgnoringAsciiCase(candidate.name, name)) continue;
    if (found) return std::nullopt;  // two spellings: neither is the one meant
    found = candidate.name;
  }
  return found;
}

}  // namespace

std::string DriveLetter(const std::string& drive) {
  if (drive.empty()) return {};
  std::size_t end = 0;
  // Moves end past the first character, which may take several bytes, so the cut never splits one.
  encoding::DecodeUtf8(drive, end);
  return drive.substr(0, end);
}

// No separator is added: "D" with "\a.dat" gives "D:\a.dat", but with "a.dat" it gives "D:a.dat",
// which Windows takes from that drive's current folder.
std::string LetterDrives::Locate(const std::string& drive, const std::string& entry) const {
  return DriveLetter(drive) + ":" + entry;
}

FolderDrive::FolderDrive(files::FileSystem& fs, std::string root)
    : fs_(fs), root_(std::move(root)) {}

std::string FolderDrive::Locate(const std::string& /*drive*/, const std::string& entry) const {
  return LocateUnderFolder(fs_, root_, entry);
}

std::string EnvironmentDrives::Locate(const std::string& drive, const std::string& entry) const {
  if (const auto folder = DriveFolderFromEnvironment(drive)) {
    return LocateUnderFolder(fs_, *folder, entry);
  }
  return LetterDrives().Locate(drive, entry);
}

std::unique_ptr<Drives> NativeDrives(files::FileSystem& fs) {
  if (fs.Style() == files::PathStyle::Windows) return std::make_unique<LetterDrives>();
  return std::make_unique<EnvironmentDrives>(fs);
}

namespace {
constexpr const char* kDrivesSection = "Drives";

std::optional<char> AsciiLetter(const std::string& drive) {
  if (drive.empty()) return std::nullopt;
  char letter = drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}
}  // namespace

std::optional<std::string> DesktopDrives::Folder(const std::string& drive) const {
  // The environment wins over a saved folder; both are asked again at each call.
  if (auto folder = DriveFolderFromEnvironment(drive)) return folder;
  if (const auto letter = AsciiLetter(drive)) return SavedDriveFolder(app_, *letter);
  return std::nullopt;
}

std::string DesktopDrives::Locate(const std::string& drive, const std::string& entry) const {
  if (const auto folder = Folder(drive)) return LocateUnderFolder(fs_, *folder, entry);
  return LetterDrives().Locate(drive, entry);
}

// Gives a letter only when a folder could still be assigned to it; Form3 then adds the hint to its
// message.
std::optional<char> DesktopDrives::UnmappedLetter(const std::string& drive) const {
  if (Folder(drive)) return std::nullopt;
  return AsciiLetter(drive);
}

std::unique_ptr<Drives> DesktopProgramDrives(files::FileSystem& fs, const forms::Application& app) {
  if (fs.Style() == files::PathStyle::Windows) return std::make_unique<LetterDrives>();
  return std::make_unique<DesktopDrives>(fs, app);
}

std::optional<std::string> SavedDriveFolder(const forms::Application& app, char letter) {
  const std::string folder = app.GetSetting(kDrivesSection, std::string(1, letter));
  if (folder.empty()) return std::nullopt;
  return folder;
}

void SaveDriveFolder(forms::Application& app, char letter, const std::string& folder) {
  app.SaveSetting(kDrivesSection, std::string(1, letter), folder);
}

std::string UnmappedDriveHint(char letter) {
  const std::string drive = std::string(1, letter) + ":";
  return language::Format(
      "ドライブ %s にはフォルダが割り当てられていません。\r\n"
      "環境変数 TAVROLIN_DRIVE_%s "
      "でフォルダを指定するか、取り出し実行のときに表示されるダイアログで選んでください。",
      {drive, std::string(1, letter)});
}

std::optional<std::string> DriveFolderFromEnvironment(const std::string& drive) {
  if (drive.empty()) return std::nullopt;
  char letter = drive[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  // The letter is in upper case by now, as POSIX variable names are case-sensitive: "d:" reads
  // TAVROLIN_DRIVE_D.
  const std::string variable = std::string("TAVROLIN_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string LocateUnderFolder(files::FileSystem& fs, const std::string& root,
                              const std::string& entry) {
  const std::vector<std::string> components = EntryComponents(entry);
  std::string literal = root;
  for (const std::string& component : components) literal = Inside(fs, literal, component);
  // An entry spelled exactly needs no folder listing.
  if (Exists(fs, literal)) return literal;

  std::string current = root;
  for (const std::string& component : components) {
    const std::string exact = Inside(fs, current, component);
    // An exact name wins over other spellings beside it, and the walk never turns back to try
    // those.
    if (Exists(fs, exact)) {
      current = exact;
      continue;
    }
    const auto match = UniqueCaseMatch(fs, current, component);
    // Returning literal keeps the entry's own spelling for the caller's message, not a
    // half-matched path.
    if (!match) return literal;
    current = Inside(fs, current, *match);
  }
  return current;
}

}  // namespace tavrolin::runs

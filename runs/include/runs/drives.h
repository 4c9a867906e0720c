// Where the files of a drive are found. A settings file lists its data files
// as Windows paths without a drive ("\DATA\MUSIC.BIN"); the drive comes from
// the drive box. On Windows the drive is the drive; elsewhere a folder stands
// for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"

namespace tavrolin::runs {

class Drives {
 public:
  virtual ~Drives() = default;
  // The path on this system of entry on the drive named by the first
  // character of drive. The path is what gets looked up and, when nothing is
  // there, what the not-found message shows.
  virtual std::string Locate(const std::string& drive, const std::string& entry) const = 0;
  // The drive's letter, in upper case, when this system stands a folder for
  // each letter and none is given for this one; none otherwise.
  virtual std::optional<char> UnmappedLetter(const std::string& /*drive*/) const {
    return std::nullopt;
  }
};

// The drive letter, ":" and the entry with nothing between them.
class LetterDrives final : public Drives {
 public:
  std::string Locate(const std::string& drive, const std::string& entry) const override;
};

// One folder of fs stands for the drive, whatever its letter.
class FolderDrive final : public Drives {
 public:
  FolderDrive(files::FileSystem& fs, std::string root);
  std::string Locate(const std::string& drive, const std::string& entry) const override;

 private:
  files::FileSystem& fs_;
  std::string root_;
};

// Each letter's folder is named by the environment (see DriveFolderFromEnvironment);
// a letter without a folder keeps its Windows path, which is then not found.
class EnvironmentDrives final : public Drives {
 public:
  explicit EnvironmentDrives(files::FileSystem& fs) : fs_(fs) {}
  std::string Locate(const std::string& drive, const std::string& entry) const override;

 private:
  files::FileSystem& fs_;
};

// The drives of the file system: letters where paths have them, the
// environment's folders elsewhere.
std::unique_ptr<Drives> NativeDrives(files::FileSystem& fs);

// The desktop program's drives where folders stand for them: a letter's folder
// from the environment, else the one the user chose for it in an earlier run
// (kept in the program's settings), else its Windows path, which is not found.
class DesktopDrives final : public Drives {
 public:
  DesktopDrives(files::FileSystem& fs, const forms::Application& app) : fs_(fs), app_(app) {}
  std::string Locate(const std::string& drive, const std::string& entry) const override;
  std::optional<char> UnmappedLetter(const std::string& drive) const override;

 private:
  std::optional<std::string> Folder(const std::string& drive) const;
  files::FileSystem& fs_;
  const forms::Application& app_;
};

// The drives of the desktop program: letters where paths have them, else DesktopDrives.
std::unique_ptr<Drives> DesktopProgramDrives(files::FileSystem& fs, const forms::Application& app);

// The folder chosen for the letter in an earlier run, and keeping a new choice.
std::optional<std::string> SavedDriveFolder(const forms::Application& app, char letter);
void SaveDriveFolder(forms::Application& app, char letter, const std::string& folder);

// What the not-found message adds for a letter without a folder: that it has
// none and how to give it one.
std::string UnmappedDriveHint(char letter);

// The first character of the drive text (a whole UTF-8 character; "" for "").
std::string DriveLetter(const std::string& drive);

// The folder that stands for the drive on this machine: the variable
// TAVROLIN_DRIVE_ followed by the letter in upper case (TAVROLIN_DRIVE_Q for
// "q:" and "Q:"). None for a drive that is not an ASCII letter or has no
// non-empty variable.
std::optional<std::string> DriveFolderFromEnvironment(const std::string& drive);

// entry looked up under root in fs: backslashes become '/', the exact name is taken
// when it is there; otherwise each component in turn is the one entry of its
// folder whose name differs only in ASCII case. "." and ".." act as on a
// drive, never above root. Returns the path found, or, when some component
// has no single match, root joined with the entry's components as written.
// An empty root is the current folder.
std::string LocateUnderFolder(files::FileSystem& fs, const std::string& root,
                              const std::string& entry);

}  // namespace tavrolin::runs

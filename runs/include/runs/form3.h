// The batch run's progress window: the data files a settings file lists,
// scanned one after the other into one numbered series.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"
#include "runs/progress_window.h"
#include "runs/run_report.h"
#include "runs/settings.h"

namespace tavrolin::runs {

// A name a batch run scans: a regular file or a link to one, not hidden.
bool IsDataFileIn(files::FileSystem& fs, const std::string& path);

// Every entry a batch run of iniFile on the drive vDrv may reach, where it
// stands: up to the first empty one, whatever each is.
std::vector<std::string> BatchEntries(files::FileSystem& fs, const Drives& drives,
                                      const std::string& iniFile, const std::string& vDrv);

// The data files a batch run of iniFile on the drive vDrv reaches: the
// entries up to the first empty one or the first that is no data file.
std::vector<std::string> BatchDataFiles(files::FileSystem& fs, const Drives& drives,
                                        const std::string& iniFile, const std::string& vDrv);

class Form3 final : public ProgressWindow {
 public:
  // drives says where a settings entry lies for the drive text given to Main.
  Form3(forms::Application& app, files::FileSystem& fs, const Drives& drives);

  // Reads the settings file, shows the window, scans each listed file on the
  // drive named by vDrv's first character into OutDir, and unloads the window.
  // Reports every problem itself; the caller has checked iniFile and vDrv.
  void Main(const std::string& iniFile, const std::string& vDrv, const std::string& OutDir);

  forms::Label& lblTitle() const { return Get<forms::Label>("lblTitle"); }
  forms::Label& Label3() const { return Get<forms::Label>("Label3"); }

  // The window's state shared with the scan.
  std::int16_t WaveCount = 0;  // number of the last wave written in this run
  std::string SourcePath;      // the data file of the current pass
  std::string BaseName;        // prefix of the output names, from "Base"

 private:
  bool IsDataFile(const std::string& path);
  // The passes of a run, from the first entry to the end the run comes to.
  // output: the file system the scans write through.
  void Passes(files::FileSystem& output, const BatchSettings& settings, std::int16_t fileCount,
              const std::string& vDrv, const std::string& OutDir, RunReports& report);
  // Why IsDataFile said no, in the words of the failure notes.
  std::string NotDataFileReason(const std::string& path);

  files::FileSystem& fs_;
  const Drives& drives_;
};

}  // namespace tavrolin::runs

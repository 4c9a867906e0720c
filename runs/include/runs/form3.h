// The batch run's progress window: the data files a settings file lists,
// scanned one after the other into one numbered series.
#pragma once

#include <cstdint>
#include <string>

#include "engine/extract_waves.h"
#include "engine/scan_host.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

class Form3 final : public forms::Form, public engine::ScanHost {
 public:
  // drives says where a settings entry lies for the drive text given to Main.
  Form3(forms::Application& app, files::FileSystem& fs, const Drives& drives);

  // Reads the settings file, shows the window, scans each listed file on the
  // drive named by vDrv's first character into OutDir, and unloads the window.
  // Reports every problem itself; the caller has checked iniFile and vDrv.
  void Main(const std::string& iniFile, const std::string& vDrv, const std::string& OutDir);

  // What the scan does with the waves it finds (see Form2::SetScanOptions).
  void SetScanOptions(const engine::ScanOptions& options) { scanOptions_ = options; }

  // What the options menu asked of the next run.
  void SetChoices(const RunChoices& choices) { choices_ = choices; }
  const RunChoices& Choices() const { return choices_; }

  void Form_Load();
  void Command1_Click();

  forms::Label& lblTitle() const { return Get<forms::Label>("lblTitle"); }
  forms::Label& Label1() const { return Get<forms::Label>("Label1"); }
  forms::Label& Label2() const { return Get<forms::Label>("Label2"); }
  forms::Label& Label3() const { return Get<forms::Label>("Label3"); }
  forms::CommandButton& Command1() const { return Get<forms::CommandButton>("Command1"); }

  // ScanHost.
  void SetLabel1(const std::string& text) override;
  void SetLabel2(const std::string& text) override;
  bool AbortRequested() const override { return abortRequested_; }
  void SetAbortRequested(bool value) override { abortRequested_ = value; }
  void DoEvents() override;
  void ErrorMessage(const std::string& text) override;

  // The window's state shared with the scan.
  std::int16_t WaveCount = 0;  // number of the last wave written in this run
  std::string SourcePath;      // the data file of the current pass
  std::string BaseName;        // prefix of the output names, from "Base"

 private:
  bool IsDataFile(const std::string& path);
  // Why IsDataFile said no, in the words of the failure notes.
  std::string NotDataFileReason(const std::string& path);
  void NoteCause(const std::string& path, const std::string& reason) const;

  files::FileSystem& fs_;
  const Drives& drives_;
  engine::ScanOptions scanOptions_;
  RunChoices choices_;
  bool abortRequested_ = false;
  // The stop button was pressed during this run. AbortRequested alone cannot
  // tell: the scan sets it too at the end of the data, and every pass clears it.
  bool stopPressed_ = false;
};

}  // namespace tavrolin::runs

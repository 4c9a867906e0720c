// The search run's progress window: one target file, scanned once.
#pragma once

#include <string>

#include "engine/extract_waves.h"
#include "engine/scan_host.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/run_choices.h"

namespace tavrolin::runs {

class Form2 final : public forms::Form, public engine::ScanHost {
 public:
  Form2(forms::Application& app, files::FileSystem& fs);

  // Shows the window, scans Src into OutDir under "Wav00001.WAV" upwards and
  // unloads the window again. The caller has checked Src and OutDir.
  void Main(const std::string& Src, const std::string& OutDir);

  // What the scan does with the waves it finds (the command line lists them
  // or prints each file written); a normal run writes them and tells no one.
  void SetScanOptions(const engine::ScanOptions& options) { scanOptions_ = options; }

  // What the options menu asked of the next run.
  void SetChoices(const RunChoices& choices) { choices_ = choices; }
  const RunChoices& Choices() const { return choices_; }

  void Form_Load();
  void Command1_Click();

  forms::Label& Label1() const { return Get<forms::Label>("Label1"); }
  forms::Label& Label2() const { return Get<forms::Label>("Label2"); }
  forms::CommandButton& Command1() const { return Get<forms::CommandButton>("Command1"); }

  // ScanHost.
  void SetLabel1(const std::string& text) override;
  void SetLabel2(const std::string& text) override;
  bool AbortRequested() const override { return abortRequested_; }
  void SetAbortRequested(bool value) override { abortRequested_ = value; }
  void DoEvents() override;
  void ErrorMessage(const std::string& text) override;

 private:
  files::FileSystem& fs_;
  engine::ScanOptions scanOptions_;
  RunChoices choices_;
  bool abortRequested_ = false;
};

}  // namespace tavrolin::runs

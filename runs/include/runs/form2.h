// The search run's progress window: one target file, scanned once.
#pragma once

#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/progress_window.h"

namespace tavrolin::runs {

class Form2 final : public ProgressWindow {
 public:
  Form2(forms::Application& app, files::FileSystem& fs);

  // Shows the window, scans Src into OutDir under "Wav00001.WAV" upwards and
  // unloads the window again. The caller has checked Src and OutDir.
  void Main(const std::string& Src, const std::string& OutDir);

 private:
  files::FileSystem& fs_;
};

}  // namespace tavrolin::runs

// The main window on the headless back-end, in a scratch folder of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_system.h"
#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "runs/drives.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"
#include "ui/form1.h"
#include "ui/module1.h"

namespace tavrolin::ui::testing {

using ::tavrolin::testing::Bytes;
using ::tavrolin::testing::Concat;
using ::tavrolin::testing::ReadBytes;
using ::tavrolin::testing::ScratchFolder;

// A complete RIFF/WAVE file: 8-bit mono, sampleBytes of samples.
inline Bytes Wave(std::uint32_t sampleBytes) {
  return ::tavrolin::testing::PcmWave(1, 8000, 8, sampleBytes);
}

// Filler that holds no 0x52, so only the waves are found.
inline Bytes Filler(std::size_t length) { return ::tavrolin::testing::Filler(length, 0x2E); }

struct Harness {
  ScratchFolder scratch;
  headless::HeadlessBackend backend;
  forms::Application app{backend};
  files::FileSystem& fs = files::NativeFileSystem();
  runs::FolderDrive drives{fs, scratch / "disc"};
  std::unique_ptr<Form1> form1;

  Harness() {
    backend.SetAppPath(scratch.Path());
    backend.SetCurrentDirectory(scratch.MakeFolder("cwd"));
    backend.SetEventsLines(headless::EventsLines::Drop);
  }

  Form1& Start(const std::string& commandLine = "") {
    backend.SetCommandLine(commandLine);
    form1 = Module1::StartUp(app, fs, drives);
    EXPECT_NE(form1, nullptr);
    backend.ClearTranscript();
    return *form1;
  }

  // The lines of the transcript that start with one of the prefixes.
  std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& line : backend.Lines()) {
      for (const char* prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) {
          kept.push_back(line);
          break;
        }
      }
    }
    return kept;
  }
  // What the start button does to the window, and which windows come and go.
  std::vector<std::string> RunLines() const {
    return Lines({"Form1.Enabled", "Form1.Command1.Enabled", "Form1.ZOrder", "load ", "show ",
                  "unload ", "msgbox"});
  }
};

}  // namespace tavrolin::ui::testing

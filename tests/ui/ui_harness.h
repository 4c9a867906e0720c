// The main window on the headless back-end, in a scratch folder of its own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_system.h"
#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "runs/drives.h"
#include "ui/form1.h"
#include "ui/module1.h"

namespace tavrolin::ui::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-ui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = *this / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  std::string MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
    return *this / name;
  }

 private:
  std::string path_;
};

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A complete RIFF/WAVE file: 8-bit mono, sampleBytes of samples (never 0x52).
inline Bytes Wave(std::uint32_t sampleBytes) {
  Bytes wave;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto put = [&](const char* text) {
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(text[i]));
  };
  put("RIFF");
  put32(36 + sampleBytes);
  put("WAVE");
  put("fmt ");
  put32(16);
  for (std::uint8_t b : {1, 0, 1, 0}) wave.push_back(b);  // PCM, mono
  put32(8000);
  put32(8000);
  for (std::uint8_t b : {1, 0, 8, 0}) wave.push_back(b);
  put("data");
  put32(sampleBytes);
  for (std::uint32_t i = 0; i < sampleBytes; ++i) wave.push_back(static_cast<std::uint8_t>(0x80 + i % 7));
  return wave;
}

// Filler that holds no 0x52, so only the waves are found; blocks stay 8-aligned.
inline Bytes Filler(std::size_t length) { return Bytes(length, 0x2E); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Harness {
  ScratchFolder scratch;
  headless::HeadlessBackend backend;
  forms::Application app{backend};
  files::FileSystem& fs = files::NativeFileSystem();
  runs::FolderDrive drives{scratch / "disc"};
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

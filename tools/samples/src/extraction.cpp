/*
 * Turns the found entries of a manifest into wave files, or compares a directory with them. Both
 * public functions walk Manifest::Found() in order and number the entries from 1, so the order of
 * the manifest decides which name belongs to which wave. Both get the wanted content from
 * ExpectedBytes, which reads the data file at the entry's offset, so a written directory and a
 * later check rest on the same rule.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "samples/sample_files.h"

namespace tavrolin::samples {
namespace {

namespace fs = std::filesystem;

// The bytes a search run writes for entry: what the data file holds of it,
// then zeros up to its full size.
std::vector<std::uint8_t> ExpectedBytes(std::ifstream& data, const ManifestEntry& entry) {
  // Starting from entry.size zeros makes the padding: with size 1000 and stored 600, the read
  // fills bytes 0 to 599 and the other 400 stay zero. Needs stored to be no larger than size,
  // which ReadManifest enforces for all roles but Trap.
  std::vector<std::uint8_t> bytes(entry.size, 0);
  // The stream is shared between entries, and a seek fails while an earlier failure is still
  // flagged.
  data.clear();
  data.seekg(static_cast<std::streamoff>(entry.offset));
  data.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(entry.stored));
  if (static_cast<std::uint64_t>(data.gcount()) != entry.stored) {
    throw std::runtime_error("the data file is shorter than its manifest says");
  }
  return bytes;
}

std::ifstream OpenData(const std::string& dataPath) {
  std::ifstream data(dataPath, std::ios::binary);
  if (!data) {
    throw std::runtime_error("cannot open " + dataPath);
  }
  return data;
}

}  // namespace

// Replaces files of the same name but leaves others in outDir alone; CheckExtraction would report
// those as extra.
void ExtractExpected(const Manifest& manifest, const std::string& dataPath,
                     const std::string& outDir, const std::string& prefix) {
  std::ifstream data = OpenData(dataPath);
  fs::create_directories(outDir);
  int number = 0;
  for (const ManifestEntry& entry : manifest.Found()) {
    const std::vector<std::uint8_t> bytes = ExpectedBytes(data, entry);
    const fs::path path = fs::path(outDir) / WaveFileName(prefix, ++number);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      throw std::runtime_error("cannot write " + path.string());
    }
  }
}

// Differences are collected rather than thrown, so one bad file does not hide the next. A data
// file that is too short or cannot be opened still throws.
std::vector<std::string> CheckExtraction(const Manifest& manifest, const std::string& dataPath,
                                         const std::string& outDir, const std::string& prefix) {
  std::vector<std::string> problems;
  std::ifstream data = OpenData(dataPath);
  std::set<std::string> expectedNames;
  int number = 0;
  for (const ManifestEntry& entry : manifest.Found()) {
    const std::string name = WaveFileName(prefix, ++number);
    // Recorded before the file is opened, so the name is known to the search for extra files
    // below.
    expectedNames.insert(name);
    const fs::path path = fs::path(outDir) / name;
    std::ifstream actual(path, std::ios::binary);
    if (!actual) {
      problems.push_back(name + ": missing (the wave at offset " + std::to_string(entry.offset) +
                         ")");
      continue;
    }
    const std::vector<std::uint8_t> expected = ExpectedBytes(data, entry);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(actual)),
                                    std::istreambuf_iterator<char>());
    // Equal lengths are required from here on, because std::mismatch below gets no end for the
    // expected bytes.
    if (bytes.size() != expected.size()) {
      problems.push_back(name + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                         std::to_string(expected.size()));
      continue;
    }
    const auto mismatch = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
    if (mismatch.first != bytes.end()) {
      problems.push_back(name + ": differs from the wave at offset " +
                         std::to_string(entry.offset) + " at byte " +
                         std::to_string(mismatch.first - bytes.begin()));
    }
  }
  std::vector<std::string> extra;
  // Looks at the top level of outDir only, where a subdirectory counts as an extra name too.
  // Throws when outDir does not exist.
  for (const fs::directory_entry& file : fs::directory_iterator(outDir)) {
    const std::string name = file.path().filename().string();
    if (!expectedNames.contains(name)) {
      extra.push_back(name);
    }
  }
  // Directory iteration has no set order; sorting keeps the report the same from run to run.
  std::sort(extra.begin(), extra.end());
  for (const std::string& name : extra) {
    problems.push_back(name + ": not a wave of the manifest");
  }
  return problems;
}

}  // namespace tavrolin::samples

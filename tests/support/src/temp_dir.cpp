/*
 * Makes a uniquely named folder for each object, fills it through the write helpers, and deletes
 * the tree in the destructor. Setup and file helpers throw on failure, so a test stops early,
 * while the destructor ignores errors.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavrolin::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why it needs the writable buffer of a local
  // string. If it fails, the constructor throws and no destructor runs.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders a test made unwritable must not keep their contents.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only on the next increment, so the rights are added in time for
    // that. Links are left out because is_directory and permissions both follow them, which would
    // change a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, because writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no fixed order. Sorting is by character value, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// A folder that already exists is not an error.
void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

std::string ScratchFolder::Write(const std::string& name, const Bytes& bytes) const {
  std::string path = *this / name;
  // For "a/b.dat" this makes "a"; for a plain name the parent is the scratch folder itself.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteBytes(path, bytes);
  return path;
}

std::string ScratchFolder::WriteText(const std::string& name, const std::string& text) const {
  // Copies the characters as they are: no terminator is added and line ends are not converted.
  return Write(name, Bytes(text.begin(), text.end()));
}

std::string ScratchFolder::MakeFolder(const std::string& name) const {
  std::filesystem::create_directories(*this / name);
  return *this / name;
}

}  // namespace tavrolin::testing

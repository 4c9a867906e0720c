// A scratch folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace tavrolin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TempDir that writes files and folders by name inside it.
class ScratchFolder : public TempDir {
 public:
  // Writes bytes to name, making the folders on the way; returns the path.
  std::string Write(const std::string& name, const Bytes& bytes) const;
  std::string WriteText(const std::string& name, const std::string& text) const;
  std::string MakeFolder(const std::string& name) const;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
// The names in a folder, sorted, hidden ones included.
std::vector<std::string> ListFolder(const std::string& path);
void MakeFolder(const std::string& path);

}  // namespace tavrolin::testing

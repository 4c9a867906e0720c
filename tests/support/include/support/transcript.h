// Lines written by test doubles in the order things happened, compared whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::testing {

class Transcript {
 public:
  void Add(std::string_view line) { lines_.emplace_back(line); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // Every line followed by '\n'.
  std::string Text() const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace tavrolin::testing

/*
 * Joins the lines in the order they were recorded; an empty transcript gives an empty string.
 */
#include "support/transcript.h"

namespace tavrolin::testing {

std::string Transcript::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace tavrolin::testing

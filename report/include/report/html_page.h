// --report FILE.html: the run as a page to look at and listen to. The page is
// made of pieces written in the run's order (the head, then one line of data
// per data file, wave and warning, then the end), so that a page cut off
// after any piece, or inside one, still opens with the rows it holds whole and
// says it is unfinished. Its texts are in the language chosen for the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/envelope.h"
#include "report/wave_info.h"

namespace tavrolin::report {

class HtmlPage {
 public:
  // pagePath: where the page will stand; the outputs are linked relative to it.
  explicit HtmlPage(std::string pagePath);

  // The head of the page from the run record (program, version, command,
  // time, mode): everything up to the first row, the rows' data block opened.
  std::string Head(const Json& run) const;
  std::string DataFile(const std::string& source, std::int64_t length) const;
  // A wave record as the JSON Lines report has it, the output's path as it
  // is (the record's may have lost bytes that are not UTF-8), and the
  // envelope of its thumbnail.
  std::string Wave(const Json& wave, const std::string& outputPath,
                   const engine::Envelope& envelope);
  std::string Warning(const Json& warning) const;
  // The closing record (waves, bytes, warnings, ended, message): the data
  // block closed and the rest of the page.
  std::string End(const Json& end) const;

 private:
  std::string pagePath_;
  std::map<std::string, std::int64_t> numberOfOutput_;  // output -> its wave number
  double seconds_ = 0.0;                                // the audio of the rows so far
};

// The text with &, <, >, " and ' written as character references, valid UTF-8.
std::string HtmlEscaped(const std::string& text);

// The link from a page at pagePath to the file at target: relative where both
// stand on one volume, a file: URL otherwise; each byte outside the characters
// a path may keep in a URL written as %XX.
std::string LinkFrom(const std::string& pagePath, const std::string& target);

// The envelope as the page stores it: base64 of low, high for each point,
// each a signed byte.
std::string EnvelopeBase64(const engine::Envelope& envelope);

// Whether a browser plays the wave: a RIFF "WAVE" file of PCM, IEEE float,
// A-law or µ-law.
bool BrowserPlays(const Json& wave);

}  // namespace tavrolin::report

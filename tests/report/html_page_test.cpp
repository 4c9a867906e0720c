// The results page's pieces: what comes from files is only ever text, links
// lead to the files, and the envelope is stored as the page's script reads it.
#include "report/html_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"

namespace tavrolin::report {
namespace {

// Names and texts from files never become markup: in the head they are
// escaped, and the rows' data block holds no "<" at all, so nothing in it can
// end the block or open a comment in it; each line reads back as it was.
TEST(HtmlPage, NamesFromFilesStayText) {
  EXPECT_EQ(HtmlEscaped("<img src=x onerror='alert(1)'>&\"\xFF"),
            "&lt;img src=x onerror=&#39;alert(1)&#39;&gt;&amp;&quot;\xEF\xBF\xBD");

  language::Choose("en");
  HtmlPage page("/out/page.html");
  Json run;
  run["program"] = "<i>";
  run["command"] = Json::array({"tavrolin", "</script><b>"});
  const std::string head = page.Head(run);
  EXPECT_EQ(head.find("<b>"), std::string::npos) << head;
  EXPECT_EQ(head.find("<i>"), std::string::npos) << head;

  const std::string output = "/out/</script><script>x()</script><!--.WAV";
  Json wave;
  wave["output"] = output;
  wave["source"] = "/data/\"><b>.bin";
  wave["number"] = 1;
  wave["codec"] = "<i>";
  wave["warnings"] = Json::array({"wave 1: <b>"});
  const std::string rows = page.Wave(wave, output, {}) + page.DataFile("/data/<!--.bin", 7);
  EXPECT_EQ(rows.find('<'), std::string::npos) << rows;
  std::vector<Json> lines;
  for (std::size_t at = 0, end = 0; at < rows.size(); at = end + 1) {
    end = rows.find('\n', at);
    lines.push_back(Json::parse(rows.substr(at, end - at)));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["o"], output);
  EXPECT_EQ(lines[0]["s"], "/data/\"><b>.bin");
  EXPECT_EQ(lines[0]["q"], "<i>: no preview");
  EXPECT_EQ(lines[1]["t"], "wave 1: <b>");
  EXPECT_EQ(lines[2]["t"], "/data/<!--.bin, 7 bytes");
  language::Choose(language::kWritten);
}

TEST(HtmlPage, LinksLeadFromThePageToTheFiles) {
  const struct {
    const char* label;
    const char* page;
    const char* target;
    const char* link;
  } cases[] = {
      {"beside the page", "/out/r.html", "/out/Wav00001.WAV", "Wav00001.WAV"},
      {"in a folder below", "/work/r.html", "/work/out/Wav00001.WAV", "out/Wav00001.WAV"},
      {"in a folder beside", "/work/reports/r.html", "/work/out/W.WAV", "../out/W.WAV"},
      {"through . and ..", "/a/./b/../r.html", "/a/out/./W.WAV", "out/W.WAV"},
      {"characters a URL keeps apart", "/o/r.html", "/o/a b#c?d%e&.WAV",
       "a%20b%23c%3Fd%25e%26.WAV"},
#ifndef _WIN32  // names there are always UTF-8
      {"UTF-8 and bytes that are not", "/o/r.html", "/o/音\xFF.WAV", "%E9%9F%B3%FF.WAV"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LinkFrom(c.page, c.target), c.link);
  }
}

TEST(HtmlPage, EnvelopeAsBase64OfSignedBytes) {
  engine::Envelope envelope;
  envelope.low = {-127, 0, -1};
  envelope.high = {127, 1, 0};
  // 81 7F 00 01 FF 00
  EXPECT_EQ(EnvelopeBase64(envelope), "gX8AAf8A");
  envelope.low.pop_back();
  envelope.high.pop_back();
  EXPECT_EQ(EnvelopeBase64(envelope), "gX8AAQ==");
}

TEST(HtmlPage, PlayersOnlyForWhatBrowsersPlay) {
  const struct {
    const char* form;
    const char* formType;
    const char* codec;
    bool plays;
  } cases[] = {
      {"RIFF", "WAVE", "PCM", true},
      {"RIFF", "WAVE", "IEEE float", true},
      {"RIFF", "WAVE", "A-law", true},
      {"RIFF", "WAVE", "µ-law", true},
      {"RIFF", "WAVE", "extensible (PCM)", true},
      {"RIFF", "WAVE", "MS ADPCM", false},
      {"RIFX", "WAVE", "PCM", false},
      {"RF64", "WAVE", "PCM", false},
      {"RIFF", "XWMA", "WMA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.codec);
    Json wave;
    wave["form"] = c.form;
    wave["formType"] = c.formType;
    wave["codec"] = c.codec;
    EXPECT_EQ(BrowserPlays(wave), c.plays);
  }
}

}  // namespace
}  // namespace tavrolin::report

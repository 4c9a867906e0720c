// The results page's pieces: what comes from files is only ever text, links
// lead to the files, and the envelope is stored as the page's script reads it.
#include "report/html_page.h"

#include <string>

#include <gtest/gtest.h>

namespace tavrolin::report {
namespace {

TEST(HtmlPage, NamesFromFilesStayText) {
  EXPECT_EQ(HtmlEscaped("<img src=x onerror='alert(1)'>&\"\xFF"),
            "&lt;img src=x onerror=&#39;alert(1)&#39;&gt;&amp;&quot;\xEF\xBF\xBD");

  HtmlPage page("/out/page.html");
  Json wave;
  wave["output"] = "/out/</td><script>x()</script>.WAV";
  wave["source"] = "/data/\"><b>.bin";
  wave["number"] = 1;
  wave["codec"] = "<i>";
  wave["warnings"] = Json::array({"wave 1: <b>"});
  const std::string row = page.Wave(wave, "/out/</td><script>x()</script>.WAV", {});
  EXPECT_EQ(row.find("<script>"), std::string::npos) << row;
  EXPECT_EQ(row.find("<b>"), std::string::npos) << row;
  EXPECT_EQ(row.find("<i>"), std::string::npos) << row;
  EXPECT_NE(row.find("&lt;i&gt;: no preview"), std::string::npos) << row;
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

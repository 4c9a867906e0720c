#include "report/html_page.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "html_page_parts.h"

namespace tavrolin::report {

namespace {

std::string Text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Field(const Json& record, const char* key) {
  return record.contains(key) ? Text(record.at(key)) : std::string();
}

std::int64_t Number(const Json& record, const char* key) {
  if (!record.contains(key) || !record.at(key).is_number()) return 0;
  return record.at(key).get<std::int64_t>();
}

bool Flag(const Json& record, const char* key) {
  return record.contains(key) && record.at(key).is_boolean() && record.at(key).get<bool>();
}

std::string Hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, static_cast<std::uint64_t>(value));
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return "<span class=\"n\">" + std::to_string(count) + "</span> " + (count == 1 ? one : many);
}

// The file's name after its last separator.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::filesystem::path PathOf(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);
#endif
}

std::string Utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
#else
  return path.generic_string();
#endif
}

// Each byte a URL path may not hold as it is, as %XX.
std::string UrlPath(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') ||
                      std::string_view("-._~/").find(c) != std::string_view::npos;
    if (keep) {
      url += c;
    } else {
      url += '%';
      url += kDigits[byte >> 4];
      url += kDigits[byte & 0xF];
    }
  }
  return url;
}

struct Mark {
  const char* key;  // the filter's name for it
  std::string label;
  std::string title;
};

// Each mark the record carries, whichever way it says so.
std::vector<Mark> MarksOf(const Json& wave, const std::map<std::string, std::int64_t>& numbers) {
  std::vector<Mark> marks;
  const std::string status = Field(wave, "status");
  if (wave.contains("legacyFinds") && wave.at("legacyFinds").is_boolean() &&
      !wave.at("legacyFinds").get<bool>()) {
    const std::string why = MissTextOfCode(Field(wave, "legacyMiss"));
    marks.push_back({"legacy", "legacy misses it", why.empty() ? "" : "legacy misses it: " + why});
  }
  if (status == "cutShort" || Flag(wave, "cutShort") || Number(wave, "missingBytes") > 0) {
    const std::int64_t missing = Number(wave, "missingBytes");
    marks.push_back({"cutShort", "cut short",
                     missing > 0 ? std::to_string(missing) + " bytes missing" : "cut short"});
  }
  if (Flag(wave, "guessed")) marks.push_back({"guessed", "guessed", "extent guessed"});
  if (status == "padded" || Number(wave, "paddedBytes") > 0) {
    marks.push_back({"padded", "padded",
                     std::to_string(Number(wave, "paddedBytes")) + " zero bytes past the data"});
  }
  if (status == "damaged" || Flag(wave, "damaged") || Number(wave, "unreadableBytes") > 0) {
    marks.push_back({"damaged", "damaged", "holds bytes that could not be read"});
  }
  if (const std::int64_t other = Number(wave, "overlapsWave"); other > 0) {
    marks.push_back({"overlaps", "overlaps " + std::to_string(other),
                     "starts inside the extent of wave " + std::to_string(other)});
  }
  if (const std::string first = Field(wave, "duplicateOf"); !first.empty()) {
    const auto number = numbers.find(first);
    marks.push_back(
        {"duplicate",
         number != numbers.end() ? "duplicate of " + std::to_string(number->second) : "duplicate",
         "the same bytes as " + first});
  }
  return marks;
}

std::string Cell(const std::string& value, const std::string& sortKey) {
  return "<td data-v=\"" + HtmlEscaped(sortKey) + "\">" + value + "</td>";
}

std::string NumberCell(const Json& record, const char* key) {
  if (!record.contains(key)) return "<td data-v=\"\"></td>";
  const std::string text = Text(record.at(key));
  return Cell(HtmlEscaped(text), text);
}

constexpr int kColumns = 13;

std::string RelativeLink(const std::string& pagePath, const std::string& target) {
  std::error_code error;
  const std::filesystem::path page = std::filesystem::absolute(PathOf(pagePath), error);
  const std::filesystem::path file =
      error ? std::filesystem::path() : std::filesystem::absolute(PathOf(target), error);
  if (error) return UrlPath(target);
  const std::filesystem::path relative =
      file.lexically_normal().lexically_relative(page.lexically_normal().parent_path());
  if (!relative.empty()) return UrlPath(Utf8Of(relative));
  std::string absolute = Utf8Of(file.lexically_normal());
  if (absolute.empty() || absolute[0] != '/') absolute.insert(0, "/");
  return "file://" + UrlPath(absolute);
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
  const std::string valid = encoding::ToValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string LinkFrom(const std::string& pagePath, const std::string& target) {
  try {
    return RelativeLink(pagePath, target);
  } catch (const std::exception&) {
    // A name the platform's paths cannot hold: linked as it is.
    return UrlPath(target);
  }
}

std::string EnvelopeBase64(const engine::Envelope& envelope) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  bytes.reserve(envelope.low.size() * 2);
  for (std::size_t i = 0; i < envelope.low.size(); ++i) {
    bytes.push_back(static_cast<std::uint8_t>(envelope.low[i]));
    bytes.push_back(static_cast<std::uint8_t>(envelope.high[i]));
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return text;
}

bool BrowserPlays(const Json& wave) {
  if (Field(wave, "form") != "RIFF" || Field(wave, "formType") != "WAVE") return false;
  const std::string codec = Field(wave, "codec");
  for (const char* plays : {"PCM", "IEEE float", "A-law", "µ-law"}) {
    if (codec == plays || codec == std::string("extensible (") + plays + ")") return true;
  }
  return false;
}

HtmlPage::HtmlPage(std::string pagePath) : pagePath_(std::move(pagePath)) {}

std::string HtmlPage::Head(const Json& run) const {
  std::string command;
  if (run.contains("command") && run.at("command").is_array()) {
    for (const Json& argument : run.at("command")) {
      const std::string word = Text(argument);
      if (!command.empty()) command += ' ';
      if (!word.empty() && word.find_first_of(" \t\"'\\$`") == std::string::npos) {
        command += word;
        continue;
      }
      // Quoted as a shell reads it back.
      command += '\'';
      for (const char c : word) {
        if (c == '\'') {
          command += "'\\''";
        } else {
          command += c;
        }
      }
      command += '\'';
    }
  }
  std::string head = html::kHead;
  head += "<header>\n<h1>Tavrolin: what came out</h1>\n<dl id=\"run\">\n";
  head += "<dt>Program</dt><dd>" +
          HtmlEscaped(Field(run, "program") + " " + Field(run, "version")) + "</dd>\n";
  head += "<dt>Run</dt><dd><code id=\"command\">" + HtmlEscaped(command) + "</code></dd>\n";
  head += "<dt>Time</dt><dd id=\"time\">" + HtmlEscaped(Field(run, "time")) + "</dd>\n";
  head += "<dt>Mode</dt><dd id=\"mode\">" + HtmlEscaped(Field(run, "mode")) + "</dd>\n";
  head += html::kHeadEnd;
  return head;
}

std::string HtmlPage::DataFile(const std::string& source, std::int64_t length) const {
  return "<tr class=\"source\"><td colspan=\"" + std::to_string(kColumns) +
         "\">data file <span class=\"path\">" + HtmlEscaped(source) +
         "</span>, <span class=\"n\">" + std::to_string(length) + "</span> bytes</td></tr>\n";
}

std::string HtmlPage::Wave(const Json& wave, const std::string& outputPath,
                           const engine::Envelope& envelope) {
  const std::string output = Field(wave, "output");
  const std::int64_t number = Number(wave, "number");
  numberOfOutput_.emplace(output, number);
  const std::vector<Mark> marks = MarksOf(wave, numberOfOutput_);
  std::string markKeys;
  std::string markLabels;
  for (const Mark& mark : marks) {
    if (!markKeys.empty()) markKeys += ' ';
    markKeys += mark.key;
    markLabels += "<span class=\"mark m-" + std::string(mark.key) + "\" title=\"" +
                  HtmlEscaped(mark.title) + "\">" + HtmlEscaped(mark.label) + "</span> ";
  }
  const std::string codec = wave.contains("codec") ? Field(wave, "codec") : "no format";
  const std::string link = LinkFrom(pagePath_, outputPath);
  const std::int64_t offset = Number(wave, "offset");

  std::string row = "<tr class=\"wave\" tabindex=\"0\" data-marks=\"" + markKeys +
                    "\" data-codec=\"" + HtmlEscaped(codec) + "\">";
  row += Cell(std::to_string(number), std::to_string(number));
  row += Cell("<a href=\"" + HtmlEscaped(link) + "\">" + HtmlEscaped(BaseName(output)) + "</a>",
              output);
  const std::string source = Field(wave, "source");
  row += Cell(
      "<span title=\"" + HtmlEscaped(source) + "\">" + HtmlEscaped(BaseName(source)) + "</span>",
      source);
  row += Cell(Hex(offset) + "<br><span class=\"dec\">" + std::to_string(offset) + "</span>",
              std::to_string(offset));
  row += NumberCell(wave, "size");
  row += Cell(HtmlEscaped(codec), codec);
  row += NumberCell(wave, "channels");
  row += NumberCell(wave, "sampleRate");
  row += NumberCell(wave, "bitsPerSample");
  if (wave.contains("duration") && wave.at("duration").is_number()) {
    const double seconds = wave.at("duration").get<double>();
    seconds_ += seconds;
    row += Cell(Seconds(seconds), Text(wave.at("duration")));
  } else {
    row += "<td data-v=\"\"></td>";
  }
  row += Cell(markLabels, markKeys);
  if (!envelope.low.empty()) {
    row += "<td class=\"wf\"><canvas width=\"200\" height=\"36\" data-env=\"" +
           EnvelopeBase64(envelope) + "\"></canvas></td>";
  } else {
    row += "<td class=\"wf\"><span class=\"nopreview\">" + HtmlEscaped(codec) +
           ": no preview</span></td>";
  }
  if (BrowserPlays(wave)) {
    // The page's script puts an <audio controls preload="none"> in its place
    // as the row comes into view: thousands of players would take seconds
    // to open and to sort.
    row += "<td><button type=\"button\" class=\"play\" tabindex=\"-1\" data-src=\"" +
           HtmlEscaped(link) + "\">&#9654; play</button></td>";
  } else {
    // What keeps the browser from playing it: the file's form, else its codec.
    const std::string form = Field(wave, "form");
    const std::string formType = Field(wave, "formType");
    const std::string why = form != "RIFF" && !form.empty()           ? form
                            : formType != "WAVE" && !formType.empty() ? formType
                                                                      : codec;
    row += "<td><span class=\"noplayer\">" + HtmlEscaped(why) + ": no player</span></td>";
  }
  row += "</tr>\n";
  if (wave.contains("warnings") && wave.at("warnings").is_array()) {
    for (const Json& warning : wave.at("warnings")) {
      Json note;
      note["message"] = warning;
      row += Warning(note);
    }
  }
  return row;
}

std::string HtmlPage::Warning(const Json& warning) const {
  return "<tr class=\"warning\"><td colspan=\"" + std::to_string(kColumns) +
         "\">warning: <span class=\"text\">" + HtmlEscaped(Field(warning, "message")) +
         "</span></td></tr>\n";
}

std::string HtmlPage::End(const Json& end) const {
  const std::string ended = Field(end, "ended");
  const std::string message = Field(end, "message");
  std::string page = html::kTableEnd;
  page += "<footer id=\"end\" data-ended=\"" + HtmlEscaped(ended) + "\">\n<p>The run ended: ";
  page += "<span id=\"ended\">" + HtmlEscaped(ended) + "</span>";
  if (!message.empty()) page += " (<span id=\"message\">" + HtmlEscaped(message) + "</span>)";
  page += ".</p>\n<p id=\"totals\">" + Counted(Number(end, "waves"), "wave", "waves") + ", " +
          Counted(Number(end, "bytes"), "byte", "bytes") + ", " + Seconds(seconds_) +
          " of audio, " + Counted(Number(end, "warnings"), "warning", "warnings") +
          ".</p>\n</footer>\n";
  page += html::kPageEnd;
  return page;
}

}  // namespace tavrolin::report

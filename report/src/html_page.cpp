/*
 * Builds the results page as pieces of text that the caller joins in order: Head, then the lines
 * of DataFile, Wave and Warning, then End. Head leaves a script element open, the lines go into it
 * as one JSON object each, and End closes it, so no other markup may come between. Wave also
 * gathers state in the page object: the number of each output, which the marks of later duplicates
 * use, and the sum of the durations, which End prints. Texts are escaped for the place they land
 * in, HTML, a URL path or JSON in a script.
 */
#include "report/html_page.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "html_page_parts.h"
#include "language/language.h"

namespace tavrolin::report {

namespace {

// A string comes out without JSON quotes, and another value as its JSON text, so 12 gives "12".
// The replace handler puts U+FFFD for bytes that are not UTF-8, where dump would otherwise throw.
std::string Text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A missing key and a null both give "", so callers need to test for emptiness alone.
std::string Field(const Json& record, const char* key) {
  return record.contains(key) ? Text(record.at(key)) : std::string();
}

// Missing and non-numeric values count as 0, which is why callers test for > 0. A fraction is cut
// off: 2.7 gives 2.
std::int64_t Number(const Json& record, const char* key) {
  if (!record.contains(key) || !record.at(key).is_number()) return 0;
  return record.at(key).get<std::int64_t>();
}

// The type is tested first because get<bool> throws on another type; a 1 or a "true" therefore
// counts as not set.
bool Flag(const Json& record, const char* key) {
  return record.contains(key) && record.at(key).is_boolean() && record.at(key).get<bool>();
}

std::filesystem::path PathOf(const std::string& utf8) {
#ifdef _WIN32
  // A path made from a plain char string would be read in the system's code page on Windows; the
  // char8_t string says that the bytes are UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);
#endif
}

// The generic form separates with "/" on Windows too, as a URL needs; UrlPath would turn a
// backslash into %5C.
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
    // Unsigned, since a plain char may be negative from 0x80 on, and the shift below would then
    // index outside kDigits. The byte 0xE9 gives the digits 14 and 9, so "%E9".
    const auto byte = static_cast<unsigned char>(c);
    // "%", "#" and "?" are escaped as well, or a browser would take part of a file name for an
    // escape, a fragment or a query. The slash stays, as it separates the directories.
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

// Each text of the page in the run's language.
std::string Said(const char* text) { return language::Translate(text); }
std::string SaidHtml(const char* text) { return HtmlEscaped(language::Translate(text)); }

// JSON inside a script element: a "<" written as \u003c can neither end the
// element nor open a comment in it.
std::string JsonInScript(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    // JSON's own syntax has no "<", so one found here lies within a string, where the escape reads
    // back as the same character.
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

// One line of the page's data block.
std::string DataLine(const Json& line) { return JsonInScript(line) + "\n"; }

// Why the legacy scan passes over a wave, in the run's language.
std::string MissWords(const std::string& code) {
  // By the record's code for it.
  static constexpr struct {
    const char* code;
    const char* words;
  } kWords[] = {
      {"hiddenByEarlierR", "そのブロックにある前の 0x52 に隠れる"},
      {"chunksBeforeFmt", "\"fmt \" の前にほかのチャンクがある"},
      {"notRiff", "RIFF ではなく RIFX/RF64"},
      {"xwma", "WAVE ではなく XWMA"},
      {"insideEarlierExtent", "前の範囲の中にある"},
      {"afterTagMiss", "タグの見落としの 3 バイトの後にある"},
      {"nearEnd", "データの終わりに近すぎる"},
  };
  for (const auto& entry : kWords) {
    if (code == entry.code) return Said(entry.words);
  }
  // An unknown or missing code gives "", and MarksOf then uses its sentence without a reason.
  return "";
}

// A mark: [its filter's name, its label, what it means].
Json MarkOf(const char* key, const std::string& label, const std::string& title) {
  // The script reads these by position: the first for filtering, sorting and the style class, the
  // second as the label, the third as the tooltip. The key has to be one of kMarkNames, or the
  // filter has no option for it.
  return Json::array({key, label, title});
}

// Each mark the record carries, whichever way it says so.
Json MarksOf(const Json& wave, const std::map<std::string, std::int64_t>& numbers) {
  using language::Format;
  // Made an array from the start, since a default Json is null and a wave without marks should
  // give [].
  Json marks = Json::array();
  const std::string status = Field(wave, "status");
  // Flag is no use here: it gives false both for a missing field and for a false one, and only an
  // explicit false earns the mark.
  if (wave.contains("legacyFinds") && wave.at("legacyFinds").is_boolean() &&
      !wave.at("legacyFinds").get<bool>()) {
    const std::string why = MissWords(Field(wave, "legacyMiss"));
    marks.push_back(MarkOf("legacy", Said("通常では見落とす"),
                           why.empty() ? Said("通常の取り出しでは見落とす")
                                       : Format("通常の取り出しでは見落とす: %s", {why})));
  }
  // The status, the flag or the byte count is each enough for the mark. Without a count, missing
  // is 0 and the title leaves the number out.
  if (status == "cutShort" || Flag(wave, "cutShort") || Number(wave, "missingBytes") > 0) {
    const std::int64_t missing = Number(wave, "missingBytes");
    marks.push_back(MarkOf(
        "cutShort", Said("途中で切れている"),
        missing > 0 ? language::FormatCount("%s バイト足りない", missing, {std::to_string(missing)})
                    : Said("途中で切れている")));
  }
  if (Flag(wave, "guessed")) {
    marks.push_back(MarkOf("guessed", Said("推定"), Said("範囲を推定した")));
  }
  if (status == "padded" || Number(wave, "paddedBytes") > 0) {
    const std::int64_t padded = Number(wave, "paddedBytes");
    marks.push_back(MarkOf(
        "padded", Said("ゼロで埋めた"),
        language::FormatCount("データの後ろに 0 が %s バイト", padded, {std::to_string(padded)})));
  }
  if (status == "damaged" || Flag(wave, "damaged") || Number(wave, "damagedBytes") > 0) {
    const std::int64_t unreadable = Number(wave, "damagedBytes");
    marks.push_back(MarkOf("damaged", Said("読めないバイトがある"),
                           unreadable > 0
                               ? language::FormatCount("%s バイトが読めず 0 になっている",
                                                       unreadable, {std::to_string(unreadable)})
                               : Said("読めなかったバイトを含む")));
  }
  // The field holds the other wave's number; a missing field reads as 0 and gives no mark.
  if (const std::int64_t other = Number(wave, "overlapsWave"); other > 0) {
    const std::string number = std::to_string(other);
    marks.push_back(MarkOf("overlaps", Format("%s の範囲内", {number}),
                           Format("WAVE %s の範囲の中から始まる", {number})));
  }
  // The record names the first wave by its output, and numbers turns that into its row number. It
  // knows just the outputs Wave has been given so far; for another one the label falls back to
  // general words, while the title still names the file.
  if (const std::string first = Field(wave, "duplicateOf"); !first.empty()) {
    const auto number = numbers.find(first);
    marks.push_back(MarkOf("duplicate",
                           number != numbers.end()
                               ? Format("%s と同じ", {std::to_string(number->second)})
                               : Said("同じ内容"),
                           Format("%s と同じバイト列", {first})));
  }
  return marks;
}

// The filter's names of the marks, in the order the filter offers them.
constexpr struct {
  // The same keys as MarksOf passes to MarkOf. The script removes the options whose key no row
  // carries.
  const char* key;
  const char* name;
} kMarkNames[] = {
    {"legacy", "通常の取り出しでは見落とす"},
    {"cutShort", "途中で切れている"},
    {"guessed", "推定"},
    {"padded", "ゼロで埋めた"},
    {"damaged", "読めないバイトがある"},
    {"overlaps", "ほかの範囲内"},
    {"duplicate", "同じ内容"},
};

// The columns: the head's text, and whether the column sorts as numbers.
constexpr struct {
  // The order is shared with the script, in its list of sort fields and the cells makeRow adds,
  // and with the style, which sets widths and alignment by position. A column added or moved here
  // has to change there too.
  const char* head;
  // Becomes data-type on the head, from which the script chooses to compare as numbers, with
  // missing values lowest, or as lower-case text.
  bool number;
} kColumnHeads[] = {
    {"番号", true},   {"出力ファイル", false}, {"データファイル", false}, {"位置", true},
    {"大きさ", true}, {"コーデック", false},   {"チャンネル", true},      {"周波数", true},
    {"ビット", true}, {"長さ", true},          {"しるし", false},
};

// How the run ended, in the run's language; the record's own word otherwise.
std::string EndingWords(const std::string& ended) {
  if (ended == "end of data") return Said("データの終わりまで");
  if (ended == "stopped") return Said("中断しました");
  if (ended == "failed") return Said("失敗しました");
  return ended;
}

std::string ModeWords(const std::string& mode) {
  if (mode == "legacy") return Said("通常の取り出し");
  if (mode == "thorough") return Said("すべての位置を調べる");
  return mode;
}

std::string Seconds(double seconds) {
  char text[32];
  // Three decimals, the same form the script gives each row's duration: 1.5 becomes "1.500".
  // snprintf stops at the buffer's size, so a huge value is cut rather than written past the end.
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return language::Format("%s 秒", {text});
}

// The command as a shell reads it back.
std::string CommandLine(const Json& run) {
  std::string command;
  if (!run.contains("command") || !run.at("command").is_array()) return command;
  for (const Json& argument : run.at("command")) {
    const std::string word = Text(argument);
    // An empty command means no word has come yet, because even an empty argument adds its two
    // quotes.
    if (!command.empty()) command += ' ';
    // An empty argument goes on to the quoting as well; bare, it would vanish from the command.
    if (!word.empty() && word.find_first_of(" \t\"'\\$`") == std::string::npos) {
      command += word;
      continue;
    }
    command += '\'';
    for (const char c : word) {
      if (c == '\'') {
        // Nothing can be escaped within single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        command += "'\\''";
      } else {
        command += c;
      }
    }
    command += '\'';
  }
  return command;
}

// A text with plural forms as the script takes it: the form for a count of
// one, then the one for any other.
Json CountForms(const char* text) {
  // The script takes the first form for a count of 1 and the second otherwise; 2 stands here for
  // all the other counts.
  return Json::array({language::TranslateCount(text, 1), language::TranslateCount(text, 2)});
}

// The texts the script puts together itself.
std::string ScriptTexts() {
  // The keys are the names the script reads. It replaces the %s in each text itself, from left to
  // right, since the counts are known only once the rows are read.
  Json texts;
  texts["unfinished"] = CountForms(
      "未完了: このページは WAVE %s "
      "個で途切れています（取り出しが途中で切れたか、まだ続いています）");
  texts["soFar"] = Said("ここまで WAVE %s 個");
  texts["none"] = Said("なし");
  texts["more"] = Said("ほか %s 件");
  // By the count of all the waves, the second number.
  texts["shown"] = CountForms("WAVE %s 個を表示（全 %s 個）");
  texts["seconds"] = Said("%s 秒");
  return JsonInScript(texts);
}

// The controls and the table's head, up to where the rows go.
std::string Controls() {
  // The value "" lets every wave through and "none" those without marks, so no mark may use either
  // as its key. The codec list starts with "all" alone, and the script adds the codecs it finds in
  // the rows.
  std::string html = "<div id=\"controls\">\n<label>" + SaidHtml("しるしで絞る") +
                     " <select id=\"mark\"><option value=\"\">" + SaidHtml("すべて") +
                     "</option><option value=\"none\">" + SaidHtml("なし") + "</option>";
  for (const auto& mark : kMarkNames) {
    html += "<option value=\"" + std::string(mark.key) + "\">" + SaidHtml(mark.name) + "</option>";
  }
  html += "</select></label>\n<label>" + SaidHtml("コーデックで絞る") +
          " <select id=\"codec\"><option value=\"\">" + SaidHtml("すべて") +
          "</option></select></label>\n<label>" + SaidHtml("検索") +
          " <input id=\"search\" type=\"search\" placeholder=\"" +
          SaidHtml("ファイル、コーデック、しるし...") +
          "\"></label>\n<span id=\"shown\"></span>\n</div>\n<table id=\"waves\">\n<thead><tr>";
  for (const auto& column : kColumnHeads) {
    html += column.number ? "<th data-type=\"number\">" : "<th>";
    const std::string head = SaidHtml(column.head);
    html.append("<button type=\"button\" title=\"")
        .append(head)
        .append("\">")
        .append(head)
        .append("</button></th>");
  }
  // These two heads hold a span instead of a button, and the script makes a head sortable by its
  // button. The body stays empty for the script to fill.
  html += "<th><span>" + SaidHtml("波形") + "</span></th><th><span>" + SaidHtml("再生") +
          "</span></th></tr></thead>\n<tbody></tbody>\n</table>\n";
  return html;
}

std::string RelativeLink(const std::string& pagePath, const std::string& target) {
  std::error_code error;
  // Both paths are made absolute from the current directory first, as two relative paths given in
  // different ways could not be compared.
  const std::filesystem::path page = std::filesystem::absolute(PathOf(pagePath), error);
  const std::filesystem::path file =
      error ? std::filesystem::path() : std::filesystem::absolute(PathOf(target), error);
  if (error) return UrlPath(target);
  // Links count from the page's directory, hence parent_path: from /out/page.html, /out/wav/a
  // b.wav becomes wav/a%20b.wav. The comparison is by text alone, so symbolic links are not
  // followed.
  const std::filesystem::path relative =
      file.lexically_normal().lexically_relative(page.lexically_normal().parent_path());
  // Empty when no relative path leads there, as between two Windows drives; an absolute file URL
  // is used then.
  if (!relative.empty()) return UrlPath(Utf8Of(relative));
  std::string absolute = Utf8Of(file.lexically_normal());
  if (absolute.empty() || absolute[0] != '/') absolute.insert(0, "/");
  return "file://" + UrlPath(absolute);
}

}  // namespace

// Invalid UTF-8 is replaced first. Both kinds of quote are escaped, so the result fits in element
// text and in attributes. Callers should escape a text once: a second pass would turn "&lt;" into
// "&amp;lt;".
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
  // The error code in RelativeLink covers what absolute reports; converting a name to or from a
  // path can still throw.
  try {
    return RelativeLink(pagePath, target);
  } catch (const std::exception&) {
    // A name the platform's paths cannot hold: linked as it is.
    return UrlPath(target);
  }
}

// Each interval gives two bytes, its low and then its high, which the script's draw reads back in
// pairs; high must therefore have at least as many entries as low. 200 intervals make 400 bytes
// and 536 characters.
std::string EnvelopeBase64(const engine::Envelope& envelope) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  bytes.reserve(envelope.low.size() * 2);
  for (std::size_t i = 0; i < envelope.low.size(); ++i) {
    // The cast keeps the low eight bits, so -1 is stored as 255, and the script shifts the sign
    // back in.
    bytes.push_back(static_cast<std::uint8_t>(envelope.low[i]));
    bytes.push_back(static_cast<std::uint8_t>(envelope.high[i]));
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may have one or two bytes: the absent ones count as zero bits and "=" fills
    // up the four characters. A low of -1 and a high of 1 are the bytes FF 01, which give "/wE=".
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
    // Whole names are compared, so "PCM" and "extensible (PCM)" play while "ADPCM" does not,
    // though it contains "PCM".
    if (codec == plays || codec == std::string("extensible (") + plays + ")") return true;
  }
  return false;
}

HtmlPage::HtmlPage(std::string pagePath) : pagePath_(std::move(pagePath)) {}

std::string HtmlPage::Head(const Json& run) const {
  const std::string title = SaidHtml("Tavrolin: 取り出した結果");
  // The style and the script go in unescaped, so neither may contain its own closing tag. The
  // script can stand ahead of the elements it uses because it waits for DOMContentLoaded.
  std::string head = "<!DOCTYPE html>\n<html lang=\"" + std::string(language::Chosen()) +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<meta name=\"generator\" content=\"tavrolin\">\n<title>" +
                     title + "</title>\n<style>" + html::kStyle +
                     "</style>\n<script type=\"application/json\" id=\"texts\">" + ScriptTexts() +
                     "</script>\n<script>" + html::kScript + "</script>\n</head>\n<body>\n";
  head += "<noscript><p>" +
          SaidHtml("このページの行を表示するにはスクリプトを有効にしてください。") +
          "</p></noscript>\n";
  head += "<header>\n<h1>" + title + "</h1>\n<dl id=\"run\">\n";
  head += "<dt>" + SaidHtml("プログラム") + "</dt><dd>" +
          HtmlEscaped(Field(run, "program") + " " + Field(run, "version")) + "</dd>\n";
  head += "<dt>" + SaidHtml("実行した内容") + "</dt><dd><code id=\"command\">" +
          HtmlEscaped(CommandLine(run)) + "</code></dd>\n";
  head += "<dt>" + SaidHtml("時刻") + "</dt><dd id=\"time\">" + HtmlEscaped(Field(run, "time")) +
          "</dd>\n";
  // data-mode keeps the record's own word, whatever language the visible text is in.
  head += "<dt>" + SaidHtml("調べ方") + "</dt><dd id=\"mode\" data-mode=\"" +
          HtmlEscaped(Field(run, "mode")) + "\">" + HtmlEscaped(ModeWords(Field(run, "mode"))) +
          "</dd>\n";
  // This list, the totals and the warnings start out empty; the script fills them from the data
  // lines and the footer.
  head += "<dt>" + SaidHtml("データファイルと大きさ") + "</dt><dd><ul id=\"sources\"></ul></dd>\n";
  head += "<dt>" + SaidHtml("合計") + "</dt><dd id=\"head-totals\"></dd>\n";
  head += "<dt>" + SaidHtml("警告") + "</dt><dd><ul id=\"warnings\"></ul></dd>\n";
  // Stands until the script runs, which then puts in the footer's text, or its own unfinished
  // message when there is no footer.
  head += "<dt>" + SaidHtml("終わり方") + "</dt><dd id=\"ending\">" +
          SaidHtml("未完了: ページにまだ終わりがありません") + "</dd>\n</dl>\n";
  head += "<p class=\"players\">" +
          SaidHtml(
              "それぞれの WAVE はそのファイルにリンクしています。再生できるのは RIFF 形式の "
              "PCM、IEEE float、A-law、µ-law の WAVE です。ADPCM、GSM、MPEG、WMA、XMA の "
              "WAVE や、RIFX・RF64・BW64・XWMA のファイルはブラウザで再生できないので「再生"
              "できません」と表示します。波形の図は、WAVE を最大 200 の区間に分け、区間ごとに"
              "すべてのチャンネルの最小値と最大値を描いたものです。Tab で行に移り、スペースで"
              "再生、Enter でファイルを開き、上下の矢印で行を移ります。列の見出しで並べ替えます"
              "。") +
          "</p>\n</header>\n";
  head += Controls();
  // The rows follow as data, one line each, until the end closes the block.
  head += "<script type=\"application/x-tavrolin-rows\" id=\"rows\">\n";
  return head;
}

std::string HtmlPage::DataFile(const std::string& source, std::int64_t length) const {
  Json line;
  // "k" tells the script what a line is: "f" a data file, "w" a wave, "x" a warning. The texts are
  // not HTML-escaped, since the script sets them as plain text.
  line["k"] = "f";
  line["t"] = language::Format("%s、%s バイト", {source, std::to_string(length)});
  return DataLine(line);
}

std::string HtmlPage::Wave(const Json& wave, const std::string& outputPath,
                           const engine::Envelope& envelope) {
  const std::string output = Field(wave, "output");
  // emplace keeps the first number if the same output comes again. Entries stay for the life of
  // the page, as a duplicate may refer to any earlier wave.
  numberOfOutput_.emplace(output, Number(wave, "number"));
  const std::string codec = wave.contains("codec") ? Field(wave, "codec") : "no format";
  const std::string link = LinkFrom(pagePath_, outputPath);
  Json row;
  row["k"] = "w";
  row["n"] = Number(wave, "number");
  row["o"] = output;
  row["h"] = link;
  row["s"] = Field(wave, "source");
  row["a"] = Number(wave, "offset");
  // Each number as the record has it; none where the record has none.
  for (const auto& [key, field] :
       {std::pair{"z", "size"}, std::pair{"ch", "channels"}, std::pair{"r", "sampleRate"},
        std::pair{"b", "bitsPerSample"}, std::pair{"d", "duration"}}) {
    // Copied as it is rather than through Number, which would turn 1.5 seconds into 1 and a
    // missing value into 0.
    if (wave.contains(field) && wave.at(field).is_number()) row[key] = wave.at(field);
  }
  if (wave.contains("duration") && wave.at("duration").is_number()) {
    seconds_ += wave.at("duration").get<double>();
  }
  row["c"] = codec;
  // Comes after the emplace above, so the map already holds this wave and those before it.
  row["m"] = MarksOf(wave, numberOfOutput_);
  // A row has either "e" or "q": the script draws the waveform if there is one and otherwise shows
  // the text.
  if (!envelope.low.empty()) {
    row["e"] = EnvelopeBase64(envelope);
  } else {
    row["q"] = language::Format("%s: プレビューなし", {codec});
  }
  if (BrowserPlays(wave)) {
    row["p"] = true;
  } else {
    // What keeps the browser from playing it: the file's form, else its codec.
    const std::string form = Field(wave, "form");
    const std::string formType = Field(wave, "formType");
    // The first obstacle in this order is named: a RIFX file gives "RIFX", a RIFF file of type
    // XWMA gives "XWMA", and a RIFF WAVE with ADPCM gives its codec.
    const std::string why = form != "RIFF" && !form.empty()           ? form
                            : formType != "WAVE" && !formType.empty() ? formType
                                                                      : codec;
    row["np"] = language::Format("%s: 再生できません", {why});
  }
  std::string lines = DataLine(row);
  // Each warning becomes a line of its own after the wave's, in the shape Warning reads, so it
  // joins the same list in the page's header as the warnings that belong to no wave.
  if (wave.contains("warnings") && wave.at("warnings").is_array()) {
    for (const Json& warning : wave.at("warnings")) {
      Json note;
      note["message"] = warning;
      lines += Warning(note);
    }
  }
  return lines;
}

std::string HtmlPage::Warning(const Json& warning) const {
  Json line;
  line["k"] = "x";
  line["t"] = Field(warning, "message");
  return DataLine(line);
}

std::string HtmlPage::End(const Json& end) const {
  const std::string ended = Field(end, "ended");
  const std::string message = Field(end, "message");
  std::string words = EndingWords(ended);
  // Joined unescaped, because words is escaped below at each place it is used.
  if (!message.empty()) words += " (" + message + ")";
  // The closing tag has to come first, or the browser would take the footer for more row data. The
  // script copies data-ended and data-text into the header, and by the footer's presence it knows
  // that the page is complete.
  std::string page = "</script>\n<footer id=\"end\" data-ended=\"" + HtmlEscaped(ended) +
                     "\" data-text=\"" + HtmlEscaped(words) + "\">\n<p>" +
                     HtmlEscaped(language::Format("終わり方: %s", {words})) + "</p>\n";
  using language::FormatCount;
  // The count is passed twice: as a number to choose the plural form, and as text to fill the %s.
  const auto counted = [&end](const char* text, const char* key) {
    const std::int64_t count = Number(end, key);
    return FormatCount(text, count, {std::to_string(count)});
  };
  // The script copies this paragraph's text into the header by its id. The duration is the sum
  // Wave has gathered; the other numbers come from the closing record.
  page += "<p id=\"totals\">" +
          HtmlEscaped(language::Format(
              "%s、%s、%s、%s", {counted("WAVE %s 個", "waves"), counted("%s バイト", "bytes"),
                                 language::Format("音声 %s", {Seconds(seconds_)}),
                                 counted("警告 %s 件", "warnings")})) +
          "</p>\n</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace tavrolin::report

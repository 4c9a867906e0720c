/*
 * Reads a saved report back into JSON records and checks the wave files it names against what is
 * on disk. CSV and JSON Lines both become objects with the same kind of keys, but CSV values are
 * strings, so the check reads its fields through helpers that take either form. A wave is compared
 * by size, then by digest, then on request with the range of the data file it came from. Findings
 * go to a callback as they turn up, and the totals are returned at the end.
 */
#include "report/verify.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "report/duplicates.h"
#include "report/printer.h"

namespace tavrolin::report {

namespace {

std::string ReadAll(files::FileSystem& fs, const std::string& path) {
  const std::unique_ptr<files::RawFile> file = fs.OpenRead(path);
  std::string text(static_cast<std::size_t>(file->Length()), '\0');
  const std::size_t read = file->Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
  // Cuts the buffer to what Read delivered, so a short read leaves no zero bytes at the end for
  // the parsers to trip over.
  text.resize(read);
  return text;
}

// The rows of CSV text: fields apart by commas, quoted ones may hold commas,
// quotes (doubled) and line breaks; rows end in CR LF or LF.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // Set once the current row has shown a quote or a plain character. It lets a last row made of
  // just "" count as a row although its field and row are both empty.
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, so "a""b" yields a"b. The doubled case has
      // to be tested first, or the first of the pair would end the quoting.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string holds an unspecified value, so clear() is what makes the next field
      // start empty.
      field.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // Text that ends without a line break still has its last row to hand over; after a final line
  // break all three tests fail and no extra row appears.
  if (any || !field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A cell as it was before the spreadsheet guard put a "'" before it.
std::string Unguarded(const std::string& cell) {
  // The second character decides: "'=A1" becomes "=A1", while "'abc" keeps its quote because the
  // guard has no reason to stand before an a.
  if (cell.size() >= 2 && cell[0] == '\'' && std::strchr("=+-@\t\r", cell[1]) != nullptr) {
    return cell.substr(1);
  }
  return cell;
}

// The first row names the keys of all later ones. Rows must match its width exactly; i + 1 in the
// message counts the header as 1.
std::vector<Json> CsvRecords(const std::string& text) {
  const std::vector<std::vector<std::string>> rows = CsvRows(text);
  if (rows.empty()) throw std::runtime_error("no header line");
  const std::vector<std::string>& header = rows.front();
  std::vector<Json> records;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() != header.size()) {
      throw std::runtime_error("line " + std::to_string(i + 1) + " is no record of the report");
    }
    Json record = Json::object();
    for (std::size_t column = 0; column < header.size(); ++column) {
      // An empty cell leaves its key out, so Text and Number answer for it as they do for a JSON
      // record without that key.
      if (!rows[i][column].empty()) record[header[column]] = Unguarded(rows[i][column]);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Blank lines are skipped but still counted, so the number in an error is the line's place in the
// file.
std::vector<Json> JsonLinesRecords(const std::string& text) {
  std::vector<Json> records;
  std::size_t start = 0;
  int line = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++line;
    const std::string_view content(text.data() + start, end - start);
    if (!content.empty()) {
      // With exceptions switched off, bad JSON comes back as a discarded value, which is no object
      // and so meets the same error as a line of the wrong shape.
      Json record = Json::parse(content, nullptr, false);
      if (!record.is_object() || !record.contains("record")) {
        throw std::runtime_error("line " + std::to_string(line) + " is no record of the report");
      }
      records.push_back(std::move(record));
    }
    start = end + 1;
  }
  return records;
}

std::string Text(const Json& record, const char* key) {
  if (!record.contains(key) || !record.at(key).is_string()) return "";
  return record.at(key).get<std::string>();
}

// A number, whether JSON holds it as one or CSV as text; -1 when there is none.
std::int64_t Number(const Json& record, const char* key) {
  if (!record.contains(key)) return -1;
  const Json& value = record.at(key);
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return -1;
  const std::string text = value.get<std::string>();
  // Digits alone pass, so text with a sign, a space or a decimal point gives -1.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(text);
}

// The exact path: from KEY + "Bytes" (each %XX a byte) where the path is not
// valid UTF-8, otherwise KEY itself.
std::string ExactPath(const Json& record, const std::string& key) {
  const std::string escaped = Text(record, (key + "Bytes").c_str());
  if (escaped.empty()) return Text(record, key.c_str());
  std::string path;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      path += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += escaped[i];
    }
  }
  return path;
}

// The size of the regular file at path (through a link), or false when there is none.
bool SizeOf(files::FileSystem& fs, const std::string& path, std::int64_t& size) {
  if (fs.Inspect(path).target != files::EntryKind::Regular) return false;
  // The file can vanish or become unreadable between Inspect and Length; that too is answered with
  // false, and size keeps its old value.
  try {
    size = fs.Length(path);
  } catch (const files::FileError&) {
    return false;
  }
  return true;
}

}  // namespace

// Whatever is not recognised as CSV by its path is read as JSON Lines. Content that is no report
// makes either parser throw std::runtime_error.
std::vector<Json> ReadReportRecords(files::FileSystem& fs, const std::string& path) {
  const std::optional<ReportFormat> format = ReportFormatOf(path);
  std::string text = ReadAll(fs, path);
  if (format == ReportFormat::Csv) {
    // A UTF-8 byte order mark left in place would become part of the first column's name, and
    // lookups of that key would fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return CsvRecords(text);
  }
  return JsonLinesRecords(text);
}

// The checks run from cheap to costly, and the first that fails ends the work on that wave, so a
// wave is counted as differing at most once. Waves whose data file is absent count as checked and
// also as unchecked.
VerifyCount Verify(files::FileSystem& fs, const std::vector<Json>& records, AgainstData data,
                   const std::function<void(const VerifyFinding&)>& found) {
  VerifyCount count;
  std::set<std::string> sourcesNotThere;
  for (const Json& record : records) {
    const std::string kind = Text(record, "record");
    if (kind == "end") count.ended = Text(record, "ended");
    if (kind != "wave") continue;
    ++count.checked;
    // Findings show the readable path, while the file is opened by its exact bytes.
    const std::string named = Text(record, "output");
    const std::string output = ExactPath(record, "output");
    const std::int64_t recordedSize = Number(record, "size");
    const std::string recordedDigest = Text(record, "sha256");
    std::int64_t size = 0;
    const auto differs = [&](std::string what) {
      ++count.differing;
      found({named, std::move(what)});
    };
    if (!SizeOf(fs, output, size)) {
      differs("missing");
      continue;
    }
    if (size != recordedSize) {
      differs("size differs (" + std::to_string(size) + " bytes, the report says " +
              std::to_string(recordedSize) + ")");
      continue;
    }
    const std::string digest = DataSha256(fs, output, 0, size);
    if (digest.empty()) {
      differs("cannot be read");
      continue;
    }
    // A record without a digest passes on size alone here, though the digest just computed still
    // serves the comparison with the data file.
    if (!recordedDigest.empty() && digest != recordedDigest) {
      differs("changed");
      continue;
    }
    if (data == AgainstData::No) continue;
    const std::string source = ExactPath(record, "source");
    std::int64_t sourceSize = 0;
    if (!SizeOf(fs, source, sourceSize)) {
      ++count.unchecked;
      // insert reports whether the name is new, so three waves from one absent data file raise
      // unchecked by 3 but give one finding.
      if (sourcesNotThere.insert(source).second) {
        found({Text(record, "source"), "data file not there; its waves not compared with it"});
      }
      continue;
    }
    // The wave's own length is hashed from its recorded offset in the data file, which makes the
    // two digests comparable.
    if (DataSha256(fs, source, Number(record, "offset"), size) != digest) {
      differs("differs from its data file");
    }
  }
  return count;
}

}  // namespace tavrolin::report

/*
 * Writes a run's report to one file as JSON lines, CSV or an HTML page, and reads finished files
 * back for their digest and envelope. Each record is built as a JSON object, then goes to the
 * page, which exists only for HTML, or through Write, which turns it into a line; both ways end in
 * Put. A failed write does not interrupt the caller: it sets a flag that Close reports. Close
 * gives up the file handle, so it has to be the last call.
 */
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "digest/sha256.h"
#include "encoding/utf8.h"

namespace tavrolin::report {

namespace {

// Every field any record has, in the order of the CSV header line.
constexpr const char* kColumns[] = {
    "record",       "schema",        "output",       "outputBytes",  "source",        "sourceBytes",
    "number",       "offset",        "size",         "declaredSize", "extent",        "status",
    "cutShort",     "missingBytes",  "guessed",      "padded",       "paddedBytes",   "damaged",
    "damagedBytes", "damagedRanges", "overlapsWave", "duplicateOf",  "form",          "formType",
    "codec",        "formatTag",     "channels",     "sampleRate",   "bitsPerSample", "duration",
    "legacyFinds",  "legacyMiss",    "sha256",       "warnings",     "message",       "program",
    "version",      "command",       "time",         "mode",         "waves",         "bytes",
    "ended",
};

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The trailing Z holds because the time is broken down as UTC, not local time. Both calls fill the
// caller's tm instead of a shared static one, but take their arguments in opposite order.
std::string NowUtc() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside the field is doubled, so a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Lists in one cell: stretches as "OFFSET+BYTES; ...", numbers apart by
// spaces, and texts, which may hold any separator, as a JSON array.
std::string CsvValue(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    // One string among the items is enough to send the whole array out as JSON. An empty array has
    // none, so it falls through to an empty cell.
    if (std::any_of(value.begin(), value.end(),
                    [](const Json& item) { return item.is_string(); })) {
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    std::string joined;
    for (const Json& item : value) {
      // The item decides the separator: objects holding 512, 16 and 2048, 8 become 512+16; 2048+8,
      // while plain numbers 3, 5 become 3 5.
      if (!joined.empty()) joined += item.is_object() ? "; " : " ";
      joined += CsvValue(item);
    }
    return joined;
  }
  if (value.is_object()) {
    std::string joined;
    for (const Json& item : value) {
      if (!joined.empty()) joined += '+';
      joined += CsvValue(item);
    }
    return joined;
  }
  return value.dump();
}

// The -1 keeps the object on one line, which JSON lines need. With the default error handler, dump
// would throw on invalid UTF-8.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Paths are UTF-8 here; on Windows the narrow call would read them in the
// ANSI code page.
std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(encoding::Utf8ToWide(path).c_str(), encoding::Utf8ToWide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace

std::optional<ReportFormat> ReportFormatOf(const std::string& path) {
  if (EndsWith(path, ".jsonl")) return ReportFormat::JsonLines;
  if (EndsWith(path, ".csv")) return ReportFormat::Csv;
  if (EndsWith(path, ".html")) return ReportFormat::Html;
  return std::nullopt;
}

// Throws with the system's reason when the file cannot be opened. Mode "wb" empties a file already
// there and keeps Windows from rewriting the line ends.
Report::Report(const std::string& path, ReportFormat format) : path_(path), format_(format) {
  file_ = OpenFile(path, "wb");
  if (file_ == nullptr) throw std::runtime_error(std::strerror(errno));
  // The other methods test page_ rather than the format to choose between page and line.
  if (format_ == ReportFormat::Html) page_.emplace(path);
  if (format_ == ReportFormat::Csv) {
    std::string line;
    // Appended piece by piece (GCC 12 warns falsely of a + b at -O3).
    for (const char* column : kColumns) {
      if (!line.empty()) line += ',';
      line += column;
    }
    // The column line goes out here, not in Header, so a CSV names its columns even when no record
    // follows.
    line += "\r\n";
    failed_ = std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0;
  }
}

// Covers a report on which Close was not called; Close nulls file_, so the file is not closed
// twice.
Report::~Report() {
  if (file_ != nullptr) std::fclose(file_);
}

void Report::Header(const std::vector<std::string>& command, engine::ScanRule rule,
                    const std::string& version) {
  Json record;
  record["record"] = "run";
  record["schema"] = kSchemaVersion;
  record["program"] = "tavrolin";
  record["version"] = version;
  Json arguments = Json::array();
  // An argument may hold bytes that are not UTF-8, so it is made valid before it enters the
  // record.
  for (const std::string& argument : command) arguments.push_back(encoding::ToValidUtf8(argument));
  record["command"] = arguments;
  record["time"] = NowUtc();
  record["mode"] = rule == engine::ScanRule::Thorough ? "thorough" : "legacy";
  if (page_) return Put(page_->Head(record));
  Write(record);
}

// Only the page gets a piece for a data file; JSON lines and CSV have no such record.
void Report::DataFile(const std::string& source, std::int64_t length) {
  if (page_) Put(page_->DataFile(source, length));
}

void Report::Wave(const engine::WaveRecord& wave, engine::ScanRule rule, const std::string& source,
                  const std::string& sha256, const std::string& duplicateOf,
                  const std::vector<std::string>& warnings, const engine::Envelope& envelope) {
  Json record;
  record["record"] = "wave";
  record["schema"] = kSchemaVersion;
  PutPath(record, "output", wave.path);
  PutPath(record, "source", source);
  // A field from WaveJson replaces one of the same name set above, and the digest, duplicate and
  // warnings set below replace its own. Keep this order.
  const Json fields = WaveJson(wave, rule);
  for (auto field = fields.begin(); field != fields.end(); ++field) {
    record[field.key()] = field.value();
  }
  record["sha256"] = sha256;
  // Null, not an empty string, means no duplicate; in CSV it becomes an empty cell.
  record["duplicateOf"] = duplicateOf.empty() ? Json() : Json(encoding::ToValidUtf8(duplicateOf));
  record["warnings"] = warnings;
  if (page_) return Put(page_->Wave(record, wave.path, envelope));
  Write(record);
}

void Report::Warning(const std::string& source, const std::string& message) {
  Json record;
  record["record"] = "warning";
  record["schema"] = kSchemaVersion;
  PutPath(record, "source", source);
  record["message"] = encoding::ToValidUtf8(message);
  if (page_) return Put(page_->Warning(record));
  Write(record);
}

void Report::Closing(std::int64_t waves, std::int64_t bytes, std::int64_t warnings,
                     const std::string& ended, const std::string& message) {
  Json record;
  record["record"] = "end";
  record["schema"] = kSchemaVersion;
  record["waves"] = waves;
  record["bytes"] = bytes;
  record["warnings"] = warnings;
  record["ended"] = ended;
  // Without a message the key is absent from the JSON line, and the CSV cell is empty.
  if (!message.empty()) record["message"] = message;
  if (page_) return Put(page_->End(record));
  Write(record);
}

void Report::Write(const Json& record) {
  std::string line;
  if (format_ == ReportFormat::JsonLines) {
    line = Dump(record) + "\n";
  } else {
    // The walk follows the columns, not the record, so each value lands under its heading and a
    // key missing from kColumns is dropped from the CSV.
    for (const char* column : kColumns) {
      // This relies on the first column, "record", being filled, as it is in the records built
      // above. An empty first cell would lose its comma and shift the row to the left.
      if (!line.empty()) line += ',';
      if (record.contains(column)) {
        const Json& value = record.at(column);
        // "warnings" counts in the closing record and lists in a wave's.
        line += CsvField(value.is_string() ? encoding::ToValidUtf8(value.get<std::string>())
                                           : CsvValue(value));
      }
    }
    line += "\r\n";
  }
  Put(line);
}

// Flushing after each piece hands it to the system at once, so earlier records survive if the
// process dies later. The failure flag is never cleared.
void Report::Put(const std::string& text) {
  if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) failed_ = true;
}

bool Report::Close() {
  std::FILE* file = file_;
  file_ = nullptr;
  // Buffered data may fail to reach the file only now, so the result of closing counts as much as
  // the earlier writes.
  const bool closed = std::fclose(file) == 0;
  return closed && !failed_;
}

// An empty result means the file could not be opened or fully read. A file of zero bytes still
// gets a digest, that of no data.
std::string FileSha256(const std::string& path) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return "";
  digest::Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash.Update({buffer.data(), read});
  }
  // fread returns 0 at the end and on an error alike, so ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? "" : digest::ToHex(hash.Finish());
}

// Digest and envelope come from a single pass over the file. If opening or reading fails, the
// facts are returned with neither set.
OutputFacts ReadOutput(const engine::WaveRecord& wave) {
  OutputFacts facts;
  std::FILE* file = OpenFile(wave.path, "rb");
  if (file == nullptr) return facts;
  // The audio's place in the file, as far as the file holds it.
  const engine::WaveWalk& walk = wave.walk;
  std::int64_t audioStart = -1;
  std::uint64_t audioBytes = 0;
  if (walk.hasFormat && walk.dataOffset >= 0) {
    // dataOffset counts from the same origin as wave.offset, so the difference is a place in the
    // output; the 8 skips the chunk's id and size. A wave at 1000 with its data chunk at 1036 has
    // audio from 1036 + 8 - 1000 = 44.
    audioStart = walk.dataOffset + 8 - wave.offset;
    if (audioStart >= 0 && audioStart < wave.outputBytes) {
      // The declared size may run past the file: with 1044 output bytes and audio from 44, a
      // dataSize of 2000 is cut to 1000.
      audioBytes = std::min<std::uint64_t>(
          walk.dataSize, static_cast<std::uint64_t>(wave.outputBytes - audioStart));
    }
  }
  engine::EnvelopeBuilder envelope(walk.format, walk.family == engine::WaveFamily::Rifx,
                                   audioBytes);
  digest::Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::size_t read = 0;
  std::int64_t at = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash.Update({buffer.data(), read});
    const std::int64_t end = at + static_cast<std::int64_t>(read);
    // Only the overlap of this buffer with the audio is added. With audio from 44 and 2000000
    // bytes long, the first full buffer gives 44 to 1048576 and the next 1048576 to 2000044.
    const std::int64_t from = std::max(at, audioStart);
    // The cap keeps the unsigned count within the signed range before the cast.
    const std::int64_t to =
        std::min(end, audioStart + static_cast<std::int64_t>(std::min<std::uint64_t>(
                                       audioBytes, std::uint64_t{1} << 62)));
    if (audioStart >= 0 && from < to) {
      envelope.Add({buffer.data() + (from - at), static_cast<std::size_t>(to - from)});
    }
    at = end;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A digest or envelope of part of the file would pass for the whole, so neither is handed out.
  if (failed) return facts;
  facts.sha256 = digest::ToHex(hash.Finish());
  facts.envelope = envelope.Finish();
  return facts;
}

}  // namespace tavrolin::report

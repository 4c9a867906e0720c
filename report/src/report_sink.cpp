/*
 * Stands between a scan and another sink, passes each event on, counts waves and warnings, and
 * writes them to a report file if one was started. StartReport has to come before InFront, which
 * asks the scan for envelopes according to the format chosen there. Without a report the counting
 * and notes still work. Once the report is open, a write error is remembered rather than thrown,
 * and Finish, which writes the closing record and closes the file, returns whether it is whole.
 */
#include "report/report_sink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>

#include "digest/sha256.h"
#include "encoding/utf8.h"
#include "tavrolin/version.h"

namespace tavrolin::report {

namespace {

constexpr std::size_t kReadBackChunk = std::size_t{1} << 20;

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

// The text becomes "ended" in the closing record. The return after the switch serves only a value
// outside the enumeration.
const char* EndingText(RunEnding ending) {
  switch (ending) {
    case RunEnding::EndOfData:
      return "end of data";
    case RunEnding::Stopped:
      return "stopped";
    case RunEnding::Failed:
      return "failed";
  }
  return "";
}

// A written wave's SHA-256 in hex, read back from its file; empty when the
// file cannot be read whole.
std::string ReadDigest(files::FileSystem& fs, const engine::WaveRecord& wave) {
  digest::Sha256 hash;
  try {
    const std::unique_ptr<files::RawFile> file = fs.OpenRead(wave.path);
    std::vector<std::uint8_t> buffer(kReadBackChunk);
    std::size_t read = 0;
    // A read shorter than the buffer is taken as the end. A file of exactly 1 MiB needs a second
    // read, which brings 0 bytes and leaves the digest unchanged.
    do {
      read = file->Read(buffer);
      hash.Update({buffer.data(), read});
    } while (read == buffer.size());
    // Closed unchecked: a read-only file's close loses nothing.
  } catch (const files::FileError&) {
    return {};
  }
  return digest::ToHex(hash.Finish());
}

// A new file at path in place of the file or link that stands there (a link
// is replaced, never followed); a folder there fails as such, and a device,
// a pipe or a socket is left alone, and so is a link to one: such a link is
// the system's own name for it (/dev/stdout), not one planted in our way.
std::unique_ptr<files::RawFile> CreateReplacing(files::FileSystem& fs, const std::string& path) {
  const files::EntryInfo entry = fs.Inspect(path);
  const files::EntryKind kind = entry.kind;
  const auto special = [](files::EntryKind k) {
    return k == files::EntryKind::Device || k == files::EntryKind::Other;
  };
  if (kind == files::EntryKind::Directory) throw files::MakeFileError("create", path, EISDIR);
  if (special(kind) || (kind == files::EntryKind::Link && special(entry.target))) {
    throw files::FileError(path + ": not a regular file", 0, path, "not a regular file");
  }
  // The old entry must go first, since CreateNew is to make a fresh file. With nothing at the
  // path, there is nothing to remove.
  if (kind == files::EntryKind::Regular || kind == files::EntryKind::Link) fs.Remove(path);
  return fs.CreateNew(path);
}

}  // namespace

void ReportSink::StartReport(files::FileSystem& fs, const std::string& path, ReportFormat format,
                             const std::vector<std::string>& command, engine::ScanRule rule) {
  // Set before the file is created, because Failed copies it into the failure it records.
  path_ = path;
  try {
    file_ = CreateReplacing(fs, path);
  } catch (const files::FileError& error) {
    // Recorded as well as thrown: without its file the report cannot start, unlike a later write
    // error, which lets the run go on.
    Failed(error);
    throw;
  }
  // Only the address is kept, and WaveDone reads waves through it, so the file system must outlive
  // the scan.
  fs_ = &fs;
  printer_ = MakePrinter(format, path);
  envelopes_ = format == ReportFormat::Html;
  Write(printer_->Begin());
  Json record;
  record["record"] = "run";
  record["schema"] = kSchemaVersion;
  record["program"] = "tavrolin";
  record["version"] = kVersion;
  Json arguments = Json::array();
  for (const std::string& argument : command) arguments.push_back(encoding::ToValidUtf8(argument));
  record["command"] = arguments;
  record["time"] = NowUtc();
  record["mode"] = rule == engine::ScanRule::Thorough ? "thorough" : "legacy";
  Put(record);
}

// The caller's sink, which may be null, is kept as the next one. The returned options point at
// this object, so it must live as long as the scan uses them.
engine::ScanOptions ReportSink::InFront(engine::ScanOptions options) {
  next_ = options.sink;
  options.sink = this;
  options.details = true;
  // Only the page draws the waves.
  if (envelopes_) options.envelopes = true;
  return options;
}

void ReportSink::DataStarted(const std::string& source, std::int64_t length,
                             engine::FileSystemImage image) {
  if (next_ != nullptr) next_->DataStarted(source, length, image);
  if (file_) Write(printer_->DataFile(source, length));
  const std::string warning = FileSystemWarning(source, image);
  if (warning.empty()) return;
  // Counted and noted before the report is checked, so the warning is not lost when there is none.
  Warn(warning);
  if (!file_) return;
  Json record;
  record["record"] = "warning";
  record["schema"] = kSchemaVersion;
  PutPath(record, "source", source);
  record["message"] = encoding::ToValidUtf8(warning);
  // Two wordings go along: the record carries the first, and the HTML printer shows the second in
  // its place.
  Write(printer_->Warning(record, encoding::ToValidUtf8(FileSystemWarningSaid(source, image))));
}

void ReportSink::WaveOpened(const std::string& path) {
  if (next_ != nullptr) next_->WaveOpened(path);
}

void ReportSink::WaveLeftIncomplete(const std::string& path) {
  if (next_ != nullptr) next_->WaveLeftIncomplete(path);
}

void ReportSink::WaveDone(const engine::WaveRecord& wave) {
  if (next_ != nullptr) next_->WaveDone(wave);
  ++stats_.waves;
  stats_.bytes += wave.outputBytes;
  stats_.lastNumber = wave.number;
  const std::vector<std::string> warnings = WaveWarnings(wave);
  for (const std::string& warning : warnings) Warn(warning);
  if (!file_) return;
  // Reading the whole wave back costs time, so it is done only when there is a report to hold the
  // digest.
  const std::string sha256 = ReadDigest(*fs_, wave);
  std::string duplicateOf;
  // Waves that could not be read share an empty digest; without this test the second would be
  // called a duplicate of the first.
  if (!sha256.empty()) {
    // emplace leaves an existing entry alone, so each later copy names the first: if a, b and c
    // are equal, b and c both give a.
    const auto [first, added] = firstWithDigest_.emplace(sha256, wave.path);
    if (!added) duplicateOf = first->second;
  }
  Json record;
  record["record"] = "wave";
  record["schema"] = kSchemaVersion;
  PutPath(record, "output", wave.path);
  PutPath(record, "source", wave.source);
  const Json fields = WaveJson(wave);
  for (auto field = fields.begin(); field != fields.end(); ++field) {
    record[field.key()] = field.value();
  }
  record["sha256"] = sha256;
  record["duplicateOf"] = duplicateOf.empty() ? Json() : Json(encoding::ToValidUtf8(duplicateOf));
  record["warnings"] = warnings;
  Write(printer_->Wave(record, wave.path, wave.envelope, WaveWarningsSaid(wave)));
}

// With no report open there is nothing to lose, so the answer is true.
bool ReportSink::Finish(RunEnding ending, const std::string& message) {
  if (!file_) return true;
  Json record;
  record["record"] = "end";
  record["schema"] = kSchemaVersion;
  record["waves"] = stats_.waves;
  record["bytes"] = stats_.bytes;
  record["warnings"] = stats_.warnings;
  record["ended"] = EndingText(ending);
  // A message is kept only for a failed run; for the other endings it is dropped.
  if (ending == RunEnding::Failed && !message.empty()) record["message"] = message;
  Put(record);
  Write(printer_->End());
  // Moving the file out leaves file_ null, so events that arrive after this are still counted but
  // no longer written.
  const std::unique_ptr<files::RawFile> file = std::move(file_);
  try {
    file->Close();
  } catch (const files::FileError& error) {
    Failed(error);
  }
  return !failed_;
}

// The first failure is the one kept, as later ones may only follow from it. The exception's full
// text stands in when it has no separate reason.
void ReportSink::Failed(const files::FileError& error) {
  failed_ = true;
  if (!failure_.path.empty()) return;
  failure_ = {path_, error.Reason().empty() ? error.what() : error.Reason()};
}

void ReportSink::Warn(const std::string& text) {
  ++stats_.warnings;
  if (notes_ != nullptr) notes_->Warned(text);
}

void ReportSink::Put(const Json& record) { Write(printer_->Print(record)); }

// Empty text is normal: a printer returns it when its format has nothing to show for an event. For
// other text file_ must be open, which callers check first.
void ReportSink::Write(const std::string& text) {
  if (text.empty()) return;
  try {
    file_->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  } catch (const files::FileError& error) {
    // The run goes on; Finish says the report is not whole.
    Failed(error);
  }
}

}  // namespace tavrolin::report

#include "wave_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "engine/files_ahead.h"
#include "engine/legacy_rule.h"
#include "engine/scan_format.h"

namespace tavrolin::engine {
namespace {

using legacy::kCopyChunk;

// Gathered body bytes per write: whole chunks, about a mebibyte.
constexpr std::size_t kCopyBatch = 34 * static_cast<std::size_t>(kCopyChunk);
constexpr std::int64_t kChunkHeaderBytes = 8;  // a chunk's id and size

}  // namespace

std::int32_t WaveWriter::WriteWave(const FoundWave& wave, WaveRecord& record,
                                   WaveDetails* details) {
  if (!call_.counter.Raise()) throw ScanFailure{};  // no file to name
  const std::int64_t number = call_.counter.Value();
  std::string name = call_.prefix + FormatWaveNumber(number) + wave.extension;
  std::string path = call_.fs.Join(call_.outDir, name);
  call_.host.SetLabel1(std::to_string(number) + texts::kStatusSeparator + name);

  WaveSink* sink = call_.options.sink;
  std::array<std::uint8_t, WaveRecord::kLeadBytes> lead{};
  if (sink != nullptr) {
    auto bytes = resources_.Window().At(wave.start, wave.leadBytes);
    std::copy(bytes.begin(), bytes.end(), lead.begin());
    record.number = static_cast<std::int32_t>(number);
    record.offset = wave.start;
    record.path = path;
    record.source = call_.source;
    record.rule = call_.options.rule;
    record.lead = std::span<const std::uint8_t>(lead.data(), bytes.size());
    if (details != nullptr) details->Add(record);
  }

  files::UnreadableLog* unreadable = call_.options.unreadable;
  if (call_.options.output == OutputMode::Write) {
    if (sink != nullptr && call_.options.envelopes) StartOutline(wave, record);
    WriteFile(wave, path);
    if (outline_) {
      record.envelope = outline_->Finish();
      outline_.reset();
    }
  } else if (unreadable != nullptr || resources_.TalliesReads()) {
    // To learn which of its bytes are unreadable, and for the tally to see
    // them: only those it has not seen, where that is all.
    std::int64_t from = wave.bodyStart;
    if (unreadable == nullptr) {
      const std::int64_t needed = resources_.TallyNeedsFrom();
      from = needed < 0 ? wave.bodyStart + wave.bodyLength : std::max(from, needed);
    }
    ReadBody(wave.bodyStart, wave.bodyLength, from);
  } else {
    for (std::int64_t copied = 0; copied < wave.bodyLength; copied += kCopyChunk) {
      call_.host.DoEvents();
    }
  }
  if (sink != nullptr && unreadable != nullptr) {
    const std::int64_t end = std::min(wave.bodyStart + wave.bodyLength, call_.length);
    for (const files::UnreadableRange& range : unreadable->Within(wave.start, end)) {
      record.damaged.push_back({range.begin, range.end - range.begin});
    }
  }
  if (sink != nullptr) {
    resources_.Window().Check(wave.start + static_cast<std::int64_t>(record.lead.size()));
    sink->WaveDone(record);
  }
  return static_cast<std::int32_t>(number);
}

void WaveWriter::WriteFile(const FoundWave& wave, const std::string& path) {
  const bool prewritten = OpenOutput(wave.start, wave.bodyStart + wave.bodyLength, path);
  if (!prewritten && wave.header != nullptr) {
    // A failure here is still one of opening the output.
    const std::uint8_t startByte = legacy::kStartByte;
    state_.output->Write({&startByte, 1});
    auto headerBytes = wave.header->Serialize();
    state_.output->Write(headerBytes);
  }
  state_.region = Region::Access;
  if (prewritten) {
    PrewrittenSteps(wave.bodyStart, wave.bodyLength);
  } else {
    CopyBody(wave.bodyStart, wave.bodyLength);
  }
  std::unique_ptr<files::RawFile> output = std::move(state_.output);
  output->Close();
}

// Opens the output at path for the data's bytes [start, end), in the
// write-open region: the file written ahead, given its name, when there is
// one (true), else a new one to be written here.
bool WaveWriter::OpenOutput(std::int64_t start, std::int64_t end, const std::string& path) {
  std::unique_ptr<files::RawFile> written = TakePrewritten(start, end);
  // Naming fails on anything at the name, so a free name (the usual case)
  // costs no look at it first; what stands there is replaced as ever, and
  // the name then given once more. Naming that fails for another reason
  // leaves the wave to be written here.
  const Naming first = written != nullptr ? TryPublish(*written, path) : Naming::Failed;
  if (first == Naming::Failed && written != nullptr) resources_.Prewriter()->Stop();
  if (first != Naming::Named) ReplaceExisting(path);
  state_.region = Region::WriteOpen;
  const bool prewritten =
      first == Naming::Named || (first == Naming::Taken && Publish(*written, path));
  // Written here: what the run wrote ahead for later files gives its space back first.
  if (!prewritten && call_.options.ahead != nullptr) call_.options.ahead->Hold();
  state_.output = prewritten ? std::move(written) : call_.fs.CreateNew(path);
  state_.outputPath = path;
  // A file written ahead is whole once it has its name: nothing of it is
  // left incomplete by a stop.
  if (call_.options.sink != nullptr && !prewritten) call_.options.sink->WaveOpened(path);
  return prewritten;
}

// The file of the data's bytes [start, end) as written ahead, when there is
// one and the data it came from is intact; null when it is to be written here.
std::unique_ptr<files::RawFile> WaveWriter::TakePrewritten(std::int64_t start, std::int64_t end) {
  WavePrewriter* prewriter = resources_.Prewriter();
  if (prewriter == nullptr) return nullptr;
  if (!prewriter->Covers(start, end - start)) {
    prewriter->WriteHere(start);
    return nullptr;
  }
  std::unique_ptr<files::RawFile> written = prewriter->Take(start, end - start);
  if (written == nullptr) return nullptr;
  try {
    resources_.Window().Check(end);
    resources_.Window().CheckLength(end);
  } catch (const files::FileError&) {
    // The copy here meets the failure where it always has.
    prewriter->Stop();
    return nullptr;
  }
  return written;
}

// For bytes written ahead, what CopyBody does but the writing: the events
// steps, and the check that no byte of them failed to read meanwhile.
void WaveWriter::PrewrittenSteps(std::int64_t from, std::int64_t count) {
  for (std::int64_t copied = 0; copied < count; copied += kCopyChunk) {
    call_.host.DoEvents();
    OutlineMapped(from + copied, std::min(kCopyChunk, count - copied));
  }
  resources_.Window().Check(from + count);
  resources_.Window().CheckLength(from + count);
}

WaveWriter::Naming WaveWriter::TryPublish(files::RawFile& written, const std::string& path) {
  try {
    written.Publish(path);
    return Naming::Named;
  } catch (const files::FileError& error) {
    return error.Code() == EEXIST ? Naming::Taken : Naming::Failed;
  }
}

// False when the name cannot be given: creating the file by name then
// tells what stands in the way, as it always has.
bool WaveWriter::Publish(files::RawFile& written, const std::string& path) {
  try {
    written.Publish(path);
    return true;
  } catch (const files::FileError&) {
    resources_.Prewriter()->Stop();
    return false;
  }
}

// An older file of the name goes first, so the new one is created afresh;
// a folder of the name is left alone (creating the file then fails).
void WaveWriter::ReplaceExisting(const std::string& path) {
  files::EntryInfo entry = call_.fs.Inspect(path);
  // Creating the file afresh fails on anything that appears there later.
  if (call_.options.clobber == Clobber::Keep && entry.kind != files::EntryKind::Missing) {
    throw ExistingKept{path};
  }
  if (entry.kind == files::EntryKind::Missing || entry.kind == files::EntryKind::Directory) {
    return;
  }
  // Never delete the data file.
  if (call_.fs.SameFile(path, call_.source)) {
    throw ScanFailure{path, "is the data file being scanned"};
  }
  call_.fs.Remove(path);
}

// The body in chunks of 30000 bytes, an events step before each one. Where
// the output favours large writes, the chunks' bytes are gathered in one
// buffer and written together: the events steps are what a user sees.
void WaveWriter::CopyBody(std::int64_t bodyStart, std::int64_t bodyLength) {
  const bool gather = state_.output->FavoursLargeWrites();
  Gathered gathered{bodyStart, 0};
  std::int64_t copied = 0;
  while (copied < bodyLength) {
    call_.host.DoEvents();
    auto chunk = static_cast<std::size_t>(std::min(kCopyChunk, bodyLength - copied));
    const std::int64_t from = bodyStart + copied;
    if (gather && from + static_cast<std::int64_t>(chunk) <= call_.length) {
      if (gathered.count + chunk > kCopyBatch) WriteGathered(gathered);
      if (gathered.count == 0) gathered.from = from;
      gathered.count += chunk;
    } else {
      // Also the chunk that runs past the end, zero-padded by the window.
      WriteGathered(gathered);
      WriteChecked(from, resources_.Window().At(from, chunk));
    }
    copied += static_cast<std::int64_t>(chunk);
  }
  WriteGathered(gathered);
}

// What CopyBody reads, with its events steps, written nowhere.
void WaveWriter::ReadBody(std::int64_t bodyStart, std::int64_t bodyLength, std::int64_t readFrom) {
  // Where only the tally needs the bytes, through the window, whose buffer
  // the tally may hold on to rather than copy.
  const bool forTheTally = call_.options.unreadable == nullptr;
  if (copyBuffer_.empty() && !forTheTally) copyBuffer_.resize(kCopyBatch);
  const std::int64_t end = std::min(bodyStart + bodyLength, call_.length);
  std::int64_t stepped = 0;
  for (std::int64_t from = readFrom; from < end;) {
    std::int64_t count = std::min<std::int64_t>(end - from, kCopyBatch);
    for (; stepped < from - bodyStart + count; stepped += kCopyChunk) call_.host.DoEvents();
    if (forTheTally) {
      count = std::min(count, static_cast<std::int64_t>(resources_.Window().From(from, 1).size()));
    } else {
      resources_.Window().ReadInto(from, {copyBuffer_.data(), static_cast<std::size_t>(count)});
    }
    from += count;
  }
  for (; stepped < bodyLength; stepped += kCopyChunk) call_.host.DoEvents();
}

void WaveWriter::WriteGathered(Gathered& gathered) {
  if (gathered.count == 0) return;
  DataWindow& window = resources_.Window();
  // Straight from the mapping saves copying the bytes twice.
  std::span<const std::uint8_t> bytes = window.Mapped(gathered.from, gathered.count);
  if (!bytes.empty()) {
    window.Ready(gathered.from, gathered.from + static_cast<std::int64_t>(gathered.count));
  }
  if (bytes.empty()) {
    if (copyBuffer_.empty()) copyBuffer_.resize(kCopyBatch);
    std::span<std::uint8_t> buffer(copyBuffer_.data(), gathered.count);
    window.ReadInto(gathered.from, buffer);
    bytes = buffer;
  }
  WriteChecked(gathered.from, bytes);
  gathered.count = 0;
}

// Before: bytes that failed to read earlier are not written, nor those of a
// data file cut short since (a mapping may show them as zeros without a
// fault). After: nor are those that failed in another thread while they were
// written.
void WaveWriter::WriteChecked(std::int64_t from, std::span<const std::uint8_t> bytes) {
  DataWindow& window = resources_.Window();
  const std::int64_t end = from + static_cast<std::int64_t>(bytes.size());
  // Throws what cut the bytes before end short.
  const auto fail = [&] {
    window.Check(end);
    window.CheckLength(end);
    throw files::MakeShrankError(call_.source);  // grew back since: still cut short here
  };
  const std::int64_t readWell = window.ReadWellUpTo(end);
  if (readWell < end) {
    // The bytes read before the failure are written all the same, so that
    // the output ends at the last byte read.
    if (readWell > from) WriteChecked(from, bytes.first(static_cast<std::size_t>(readWell - from)));
    fail();
  }
  window.Check(end);
  window.CheckLength(end);
  files::RawFile& output = *state_.output;
  Outline(from, bytes);
  const std::int64_t before = output.Position();
  // The bytes that failed or went while they were written came out as
  // zeros: the file is cut back to the last byte read, as cp leaves it.
  const auto cutBack = [&] {
    const std::int64_t good = window.GoodUpTo(end);
    if (good < end) output.Truncate(before + std::max<std::int64_t>(good - from, 0));
    return good < end;
  };
  try {
    output.Write(bytes);
  } catch (const files::FileError&) {
    cutBack();
    throw;
  }
  if (cutBack()) fail();
}

void WaveWriter::StartOutline(const FoundWave& wave, const WaveRecord& record) {
  outline_.reset();  // nothing of a wave whose writing failed
  const WaveWalk& walk = record.walk;
  if (!walk.hasFormat || walk.dataOffset < 0) return;
  // The output holds the data's bytes from the wave's start on (zeros past
  // the end of the data), so the audio's place in it is its place in the data.
  const std::int64_t begin = walk.dataOffset + kChunkHeaderBytes;
  const std::int64_t outputEnd = wave.start + record.outputBytes;
  if (begin < wave.start || begin >= outputEnd) return;
  const std::uint64_t bytes =
      std::min<std::uint64_t>(walk.dataSize, static_cast<std::uint64_t>(outputEnd - begin));
  EnvelopeBuilder& outline = outline_.emplace(walk.format, walk.family == WaveFamily::Rifx, bytes);
  if (!outline.Readable()) {
    outline_.reset();
    return;
  }
  audioBegin_ = begin;
  audioEnd_ = begin + static_cast<std::int64_t>(bytes);
}

void WaveWriter::Outline(std::int64_t from, std::span<const std::uint8_t> bytes) {
  if (!outline_) return;
  const std::int64_t begin = std::max(from, audioBegin_);
  const std::int64_t end = std::min(from + static_cast<std::int64_t>(bytes.size()), audioEnd_);
  if (begin >= end) return;
  outline_->Add(
      bytes.subspan(static_cast<std::size_t>(begin - from), static_cast<std::size_t>(end - begin)));
}

void WaveWriter::OutlineMapped(std::int64_t from, std::int64_t count) {
  if (!outline_) return;
  const std::int64_t begin = std::max(from, audioBegin_);
  const std::int64_t end = std::min(from + count, audioEnd_);
  if (begin >= end) return;
  DataWindow& window = resources_.Window();
  const std::span<const std::uint8_t> bytes =
      window.Mapped(begin, static_cast<std::size_t>(end - begin));
  if (bytes.empty()) {
    // Written ahead means mapped; read them should that ever change.
    if (copyBuffer_.empty()) copyBuffer_.resize(kCopyBatch);
    const std::span<std::uint8_t> buffer(copyBuffer_.data(), static_cast<std::size_t>(end - begin));
    window.ReadInto(begin, buffer);
    Outline(begin, buffer);
    return;
  }
  window.Ready(begin, end);
  Outline(begin, bytes);
}

}  // namespace tavrolin::engine

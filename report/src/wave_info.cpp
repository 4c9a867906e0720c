/*
 * Turns the scan's wave records into what people and programs read: a text line, a JSON object,
 * warnings and a summary of waves that the legacy rule misses. The text and JSON forms draw on the
 * same small helpers for extent, codec, duration and damage, so they agree on these. Fields that
 * belong to the thorough scan are ignored or worded differently for legacy records. Warnings are
 * built once and worded either in English or in the run's language. The remaining functions
 * recognise compressed input by its first bytes and make JSON and paths fit for output.
 */
#include "report/wave_info.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "encoding/utf8.h"
#include "language/language.h"

namespace tavrolin::report {

namespace {

using engine::LegacyMiss;
using engine::ScanRule;

// This tag says that the real codec stands in the format's subFormat field.
constexpr std::uint16_t kExtensible = 0xFFFE;
// A RIFF chunk opens with a four-byte id and a four-byte size; Duration skips them to get from the
// data chunk to its audio.
constexpr std::int64_t kChunkHeader = 8;

// Gives nullptr for a tag without a name here, which Named takes as the sign to show the number
// instead.
const char* KnownCodec(std::uint16_t tag) {
  switch (tag) {
    case 0x0001:
      return "PCM";
    case 0x0002:
      return "MS ADPCM";
    case 0x0003:
      return "IEEE float";
    case 0x0006:
      return "A-law";
    case 0x0007:
      return "µ-law";
    case 0x0011:
      return "IMA ADPCM";
    case 0x0031:
      return "GSM 6.10";
    case 0x0055:
      return "MPEG layer 3";
    case 0x0069:
      return "Xbox ADPCM";
    case 0x0160:
    case 0x0161:
    case 0x0162:
    case 0x0163:
      return "WMA";
    case 0x0165:
      return "XMA";
    case 0x0166:
      return "XMA2";
    default:
      return nullptr;
  }
}

std::string Hex(std::uint16_t tag) {
  // "0x" and four digits plus the terminator take 7 bytes, and a 16-bit tag never needs more
  // digits.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", unsigned{tag});
  return text;
}

std::string Named(std::uint16_t tag) {
  const char* name = KnownCodec(tag);
  return name != nullptr ? name : Hex(tag);
}

const char* FamilyTag(engine::WaveFamily family) {
  switch (family) {
    case engine::WaveFamily::Riff:
      return "RIFF";
    case engine::WaveFamily::Rifx:
      return "RIFX";
    case engine::WaveFamily::Rf64:
      return "RF64";
    case engine::WaveFamily::Bw64:
      return "BW64";
  }
  return "";
}

// A legacy record is always "declared", whatever its walk holds; the walk's extent rule is
// consulted for other records alone.
const char* ExtentName(const engine::WaveRecord& wave) {
  if (wave.rule == ScanRule::Legacy) return "declared";
  switch (wave.walk.extent) {
    case engine::ExtentRule::Declared:
      return "declared";
    case engine::ExtentRule::Inferred:
      return "inferred";
    case engine::ExtentRule::Ds64:
      return "ds64";
  }
  return "";
}

// These codes go into the JSON records, and MissTextOfCode matches them again by exact text.
// Renaming one leaves records that hold the old code without an explanation.
const char* MissCode(LegacyMiss miss) {
  switch (miss) {
    case LegacyMiss::None:
      return "";
    case LegacyMiss::HiddenByEarlierR:
      return "hiddenByEarlierR";
    case LegacyMiss::ChunksBeforeFmt:
      return "chunksBeforeFmt";
    case LegacyMiss::OtherFamily:
      return "notRiff";
    case LegacyMiss::XwmaForm:
      return "xwma";
    case LegacyMiss::InsideEarlierExtent:
      return "insideEarlierExtent";
    case LegacyMiss::AfterTagMiss:
      return "afterTagMiss";
    case LegacyMiss::NearEnd:
      return "nearEnd";
  }
  return "";
}

// The walk's cutShort mark counts for thorough records alone. WaveLine, WaveJson and the status
// helpers all ask here, so they agree on it.
bool CutShort(const engine::WaveRecord& wave) {
  return wave.rule == ScanRule::Thorough && wave.walk.cutShort;
}

std::int64_t DamagedBytes(const engine::WaveRecord& wave) {
  std::int64_t bytes = 0;
  for (const engine::ByteRange& range : wave.damaged) bytes += range.bytes;
  return bytes;
}

// One word for the wave, the first mark that applies in this order: a start
// inside another wave, unreadable bytes, cut short, zero padding, none.
const char* StatusCode(const engine::WaveRecord& wave) {
  // Marks can apply together and the order settles which one is named: a wave that is both damaged
  // and padded is "damaged". StatusText lists them all.
  if (wave.overlapsWave > 0) return "overlaps";
  if (!wave.damaged.empty()) return "damaged";
  if (CutShort(wave)) return "cutShort";
  if (wave.paddedBytes > 0) return "padded";
  return "whole";
}

bool HasFormat(const engine::WaveRecord& wave) { return wave.walk.hasFormat; }

}  // namespace

// Tag 0xFFFE with subFormat 0x0001 gives "extensible (PCM)", and with subFormat 0 just
// "extensible". A tag missing from the table shows as hex, also inside the brackets.
std::string CodecName(const engine::FormatChunk& format) {
  if (format.formatTag == kExtensible && format.subFormat != 0) {
    return "extensible (" + Named(format.subFormat) + ")";
  }
  if (format.formatTag == kExtensible) return "extensible";
  return Named(format.formatTag);
}

// Seconds of audio that the output really holds, not what the header promises. For a wave at
// offset 1000 with 1044 output bytes and its data chunk at 1036, audio starts at 1044 and the
// output ends at 2044, so 1000 bytes are held; at a byteRate of 1000 that is 1 second. There is no
// value without a format, a data chunk or a nonzero byteRate.
std::optional<double> Duration(const engine::WaveRecord& wave) {
  if (!HasFormat(wave) || wave.walk.format.byteRate == 0 || wave.walk.dataOffset < 0) {
    return std::nullopt;
  }
  const std::int64_t outputEnd = wave.offset + wave.outputBytes;
  const std::int64_t audioStart = wave.walk.dataOffset + kChunkHeader;
  // The lower bound covers an output that ends before its audio begins; the upper one leaves out
  // chunks after the data. Capping dataSize at 2^62 keeps the signed cast from going negative,
  // which would break clamp's rule that the low bound is not above the high one.
  const std::int64_t held =
      std::clamp<std::int64_t>(outputEnd - audioStart, 0,
                               static_cast<std::int64_t>(std::min<std::uint64_t>(
                                   wave.walk.dataSize, std::uint64_t{1} << 62)));
  return static_cast<double>(held) / wave.walk.format.byteRate;
}

// Unlike StatusCode this joins every mark that applies: 512 unreadable bytes in a wave that
// overlaps wave 3 give "damaged, 512 bytes unreadable, overlaps wave 3". With no mark at all the
// answer is "whole".
std::string StatusText(const engine::WaveRecord& wave) {
  std::vector<std::string> parts;
  if (CutShort(wave)) {
    // The walk can know that a wave is cut short without knowing by how much, so the count is read
    // only when it is present.
    parts.push_back(wave.walk.missingBytes
                        ? "cut short, " + std::to_string(*wave.walk.missingBytes) + " bytes missing"
                        : std::string("cut short, missing count not known"));
  }
  if (wave.paddedBytes > 0) {
    parts.push_back("padded with " + std::to_string(wave.paddedBytes) + " zero bytes (legacy)");
  }
  if (!wave.damaged.empty()) {
    parts.push_back("damaged, " + std::to_string(DamagedBytes(wave)) + " bytes unreadable");
  }
  if (wave.overlapsWave > 0) parts.push_back("overlaps wave " + std::to_string(wave.overlapsWave));
  if (parts.empty()) return "whole";
  std::string text = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
  return text;
}

std::string MissText(LegacyMiss miss) {
  switch (miss) {
    case LegacyMiss::None:
      return "";
    case LegacyMiss::HiddenByEarlierR:
      return "hidden by an earlier 0x52 in its block";
    case LegacyMiss::ChunksBeforeFmt:
      return "chunks before \"fmt \"";
    case LegacyMiss::OtherFamily:
      return "RIFX/RF64, not RIFF";
    case LegacyMiss::XwmaForm:
      return "XWMA, not WAVE";
    case LegacyMiss::InsideEarlierExtent:
      return "inside an earlier extent";
    case LegacyMiss::AfterTagMiss:
      return "after a tag miss's 3 bytes";
    case LegacyMiss::NearEnd:
      return "too near the end of the data";
  }
  return "";
}

// Walks the known reasons and compares codes, so the spelling lives in MissCode alone. An unknown
// or empty code gives "". A new LegacyMiss value has to be added to this list as well as to both
// switches and ThoroughHint.
std::string MissTextOfCode(const std::string& code) {
  for (const LegacyMiss miss :
       {LegacyMiss::HiddenByEarlierR, LegacyMiss::ChunksBeforeFmt, LegacyMiss::OtherFamily,
        LegacyMiss::XwmaForm, LegacyMiss::InsideEarlierExtent, LegacyMiss::AfterTagMiss,
        LegacyMiss::NearEnd}) {
    if (code == MissCode(miss)) return MissText(miss);
  }
  return "";
}

std::string WaveLine(const engine::WaveRecord& wave) {
  char head[160];
  // Even with every number at its widest this text stays below 100 characters, so head has room to
  // spare. The cast prints the declared size as unsigned: -1 would show as 4294967295.
  std::snprintf(head, sizeof head,
                "%" PRId32 "  offset %" PRId64 "  size %" PRId64 "  declared %" PRIu32, wave.number,
                wave.offset, wave.outputBytes, static_cast<std::uint32_t>(wave.riffSize));
  std::string line = head;
  line += std::string("  extent ") + ExtentName(wave);
  if (wave.rule == ScanRule::Thorough && wave.walk.guessed) line += " (guessed)";
  line += "  " + StatusText(wave);
  if (HasFormat(wave)) {
    const engine::FormatChunk& format = wave.walk.format;
    char fields[128];
    std::snprintf(fields, sizeof fields, "  channels %u  rate %" PRIu32 "  bits %u",
                  unsigned{format.channels}, format.sampleRate, unsigned{format.bitsPerSample});
    line += "  format " + CodecName(format) + fields;
  }
  // Left out when Duration has no value, so a line never shows a made-up zero.
  if (const auto seconds = Duration(wave)) {
    char duration[48];
    std::snprintf(duration, sizeof duration, "  duration %.3f s", *seconds);
    line += duration;
  }
  // Whether the legacy rule finds the wave is worth saying only when the other rule found it.
  if (wave.rule == ScanRule::Thorough) {
    line += wave.legacy == LegacyMiss::None ? "  legacy finds it"
                                            : "  legacy misses it: " + MissText(wave.legacy);
  }
  return line;
}

// Builds the record from one wave alone. Marks that do not apply are written as false, 0 or null,
// whereas the format fields and the duration are left out altogether when they are not known, so a
// reader must test for those keys.
Json WaveJson(const engine::WaveRecord& wave) {
  Json object;
  object["schema"] = kSchemaVersion;
  object["number"] = wave.number;
  object["offset"] = wave.offset;
  object["size"] = wave.outputBytes;
  object["declaredSize"] = static_cast<std::uint32_t>(wave.riffSize);
  object["extent"] = ExtentName(wave);
  object["status"] = StatusCode(wave);
  // Each mark on its own, whatever the status puts first.
  const bool cutShort = CutShort(wave);
  object["cutShort"] = cutShort;
  // Three answers: 0 for a wave that is not cut short, the count where it is known, and null for
  // one cut short by an unknown amount.
  object["missingBytes"] = !cutShort                ? Json(0)
                           : wave.walk.missingBytes ? Json(*wave.walk.missingBytes)
                                                    : Json();
  object["guessed"] = wave.rule == ScanRule::Thorough && wave.walk.guessed;
  object["padded"] = wave.paddedBytes > 0;
  object["paddedBytes"] = wave.paddedBytes;
  object["damaged"] = !wave.damaged.empty();
  object["damagedBytes"] = DamagedBytes(wave);
  Json ranges = Json::array();
  for (const engine::ByteRange& range : wave.damaged) {
    ranges.push_back(Json{{"offset", range.offset}, {"bytes", range.bytes}});
  }
  object["damagedRanges"] = ranges;
  // Wave numbers above 0 name the other wave; null says there is none, so 0 never appears as a
  // number here.
  object["overlapsWave"] = wave.overlapsWave > 0 ? Json(wave.overlapsWave) : Json();
  // Always null at this point, since a single wave cannot show whether another one has the same
  // content.
  object["duplicateOf"] = Json();
  object["form"] = FamilyTag(wave.walk.family);
  object["formType"] = wave.walk.form == engine::FormType::Xwma ? "XWMA" : "WAVE";
  if (HasFormat(wave)) {
    const engine::FormatChunk& format = wave.walk.format;
    object["codec"] = CodecName(format);
    object["formatTag"] = format.formatTag;
    object["channels"] = format.channels;
    object["sampleRate"] = format.sampleRate;
    object["bitsPerSample"] = format.bitsPerSample;
  }
  if (const auto seconds = Duration(wave)) object["duration"] = *seconds;
  // Written for records of either rule, while WaveLine mentions it for thorough ones only.
  object["legacyFinds"] = wave.legacy == LegacyMiss::None;
  object["legacyMiss"] = wave.legacy == LegacyMiss::None ? Json() : Json(MissCode(wave.legacy));
  return object;
}

namespace {

// Who a warning is for: the command line and the records say it in English,
// the results page in the run's language. Each is written once, in the
// program's own language, beside its English words (po/*.po holds the same
// English for the page).
enum class Words { English, RunLanguage };

// Both texts are filled from the same list of values, so they need the same number of %s in the
// same order. A translation that changes that order would put offsets where wave numbers belong.
std::string Say(Words words, const char* written, const char* english,
                std::initializer_list<std::string_view> values) {
  // English words are no catalogue's text, so Format only fills them in.
  return language::Format(words == Words::English ? english : written, values);
}

// Each condition is tested on its own, so one wave can give several warnings; they come in the
// order of the tests. A wave with nothing to report gives an empty list.
std::vector<std::string> WarningsOf(const engine::WaveRecord& wave, Words words) {
  std::vector<std::string> warnings;
  const std::string number = std::to_string(wave.number);
  const std::string offset = std::to_string(wave.offset);
  if (wave.paddedBytes > 0) {
    warnings.push_back(
        Say(words, "WAVE %s（位置 %s）: データの終わりを越える %s バイトを 0 で書きました",
            "wave %s (offset %s): %s bytes past the end of the data, written as zeros",
            {number, offset, std::to_string(wave.paddedBytes)}));
  }
  // Offset 0 is a real position, so only a negative hiddenStart means that nothing is hidden.
  if (wave.hiddenStart >= 0) {
    warnings.push_back(Say(words,
                           "WAVE %s（位置 %s）の中の位置 %s から別の WAVE "
                           "が始まっています。通常の取り出しでは見えません（すべての位置を調べれ"
                           "ば見えます）",
                           "wave %s (offset %s) holds the start of another wave at offset %s, "
                           "which the legacy rule cannot see (--thorough can)",
                           {number, offset, std::to_string(wave.hiddenStart)}));
  }
  if (!wave.damaged.empty()) {
    std::string ranges;
    for (const engine::ByteRange& range : wave.damaged) {
      // The end shown is the last unreadable byte itself: a range at offset 1000 of 512 bytes
      // reads "1000-1511". Several ranges are parted by commas.
      ranges += (ranges.empty() ? "" : ", ") + std::to_string(range.offset) + "-" +
                std::to_string(range.offset + range.bytes - 1);
    }
    warnings.push_back(
        Say(words, "WAVE %s（位置 %s）: %s バイトが読めず、0 になっています（位置 %s）",
            "wave %s (offset %s): %s bytes could not be read and are zeros (offsets %s)",
            {number, offset, std::to_string(DamagedBytes(wave)), ranges}));
  }
  // Limited to thorough records, although StatusText names an overlap under either rule.
  if (wave.rule == ScanRule::Thorough && wave.overlapsWave > 0) {
    warnings.push_back(Say(words,
                           "WAVE %s（位置 %s）は WAVE %s の範囲の中から始まっています。"
                           "どちらも疑わしい WAVE です",
                           "wave %s (offset %s) starts inside the extent of wave %s; both are "
                           "suspect",
                           {number, offset, std::to_string(wave.overlapsWave)}));
  }
  return warnings;
}

// An empty string means there is nothing to warn of. Otherwise source fills the single %s of the
// sentence for the kind of image found.
std::string FileSystemWarningOf(const std::string& source, engine::FileSystemImage image,
                                Words words) {
  switch (image) {
    case engine::FileSystemImage::None:
      return "";
    case engine::FileSystemImage::Ext:
      return Say(words,
                 "%s は ext2/3/4 "
                 "ファイルシステムのイメージのようです。先にマウントするか展開してください。断片化"
                 "したファイルの WAVE は壊れて取り出されます",
                 "%s looks like an ext2/3/4 file-system image: mount or unpack it first; waves "
                 "in fragmented files come out damaged",
                 {source});
    case engine::FileSystemImage::Fat:
      return Say(words,
                 "%s は FAT "
                 "ファイルシステムのイメージのようです。先にマウントするか展開してください。断片化"
                 "したファイルの WAVE は壊れて取り出されます",
                 "%s looks like a FAT file-system image: mount or unpack it first; waves in "
                 "fragmented files come out damaged",
                 {source});
    case engine::FileSystemImage::Ntfs:
      return Say(words,
                 "%s は NTFS "
                 "ファイルシステムのイメージのようです。先にマウントするか展開してください。断片化"
                 "したファイルの WAVE は壊れて取り出されます",
                 "%s looks like an NTFS file-system image: mount or unpack it first; waves in "
                 "fragmented files come out damaged",
                 {source});
  }
  return "";
}

}  // namespace

std::vector<std::string> WaveWarnings(const engine::WaveRecord& wave) {
  return WarningsOf(wave, Words::English);
}

// Gives the same warnings in the same order as WaveWarnings, since both go through WarningsOf;
// only the wording differs.
std::vector<std::string> WaveWarningsSaid(const engine::WaveRecord& wave) {
  return WarningsOf(wave, Words::RunLanguage);
}

std::string FileSystemWarning(const std::string& source, engine::FileSystemImage image) {
  return FileSystemWarningOf(source, image, Words::English);
}

std::string FileSystemWarningSaid(const std::string& source, engine::FileSystemImage image) {
  return FileSystemWarningOf(source, image, Words::RunLanguage);
}

// Sums up the waves that only --thorough would find, reasons with the largest count first. With a
// total of 5, three of another family, one with chunks before fmt and one near the end, it says "5
// more waves with --thorough (RIFX/RF64/BW64 3, chunks before fmt 1, near the end 1)". A total of
// 0 gives "".
std::string ThoroughHint(const engine::ThoroughTally& tally) {
  const std::int64_t total = tally.Total();
  if (total == 0) return "";
  struct Part {
    std::int64_t count;
    const char* why;
  };
  std::vector<Part> parts;
  const auto add = [&](LegacyMiss miss, const char* why) {
    // The tally is indexed by the enumerator's numeric value, so the order of LegacyMiss and the
    // layout of missed have to stay in step.
    const std::int64_t count = tally.missed[static_cast<std::size_t>(miss)];
    if (count > 0) parts.push_back({count, why});
  };
  add(LegacyMiss::HiddenByEarlierR, "hidden by an earlier 0x52");
  add(LegacyMiss::ChunksBeforeFmt, "chunks before fmt");
  add(LegacyMiss::OtherFamily, "RIFX/RF64/BW64");
  add(LegacyMiss::XwmaForm, "XWMA");
  add(LegacyMiss::InsideEarlierExtent, "inside an earlier wave");
  add(LegacyMiss::AfterTagMiss, "after a tag miss");
  add(LegacyMiss::NearEnd, "near the end");
  // A stable sort keeps reasons with equal counts in the order of the add calls, so the same tally
  // always gives the same text.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& a, const Part& b) { return a.count > b.count; });
  std::string hint =
      std::to_string(total) + (total == 1 ? " more wave" : " more waves") + " with --thorough (";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) hint += ", ";
    hint += std::string(parts[i].why) + " " + std::to_string(parts[i].count);
  }
  return hint + ")";
}

// Looks at the leading bytes only and needs no more than ten of them. Input too short for a
// signature simply does not match it, and an empty span gives "".
std::string CompressionOf(std::span<const std::uint8_t> start) {
  const auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
    // The length test must come first, because std::equal reads as many bytes from start as magic
    // has.
    return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
  };
  if (startsWith({0x1F, 0x8B})) return "gzip";
  if (startsWith({0xFD, '7', 'z', 'X', 'Z', 0x00})) return "xz";
  if (startsWith({0x28, 0xB5, 0x2F, 0xFD})) return "zstd";
  // Three letters alone would match ordinary text too easily; a bzip2 stream has its block size, a
  // digit from 1 to 9, as the fourth byte.
  if (startsWith({'B', 'Z', 'h'}) && start.size() > 3 && start[3] >= '1' && start[3] <= '9') {
    return "bzip2";
  }
  if (startsWith({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C})) return "7z";
  if (startsWith({'R', 'a', 'r', '!', 0x1A, 0x07})) return "rar";
  // A zip's first entry says how it is stored; 0 is as it is.
  if (startsWith({'P', 'K', 0x03, 0x04}) && start.size() >= 10 && (start[8] | start[9]) != 0) {
    return "zip";
  }
  return "";
}

// Writes the value on one line with non-ASCII text left readable, but escapes characters that
// could steer a terminal or reorder what it shows: DEL, the C1 controls and the bidirectional
// marks. JSON's own dump already escapes the controls below 0x20.
std::string DumpForTerminal(const Json& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw.
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  for (std::size_t i = 0; i < dumped.size();) {
    const std::size_t start = i;
    // DecodeUtf8 moves i past the character, which is why the loop header has no step; start to i
    // is then its bytes, copied unchanged if no escape is needed.
    const char32_t c = encoding::DecodeUtf8(dumped, i);
    // Raw, these stand only inside strings, where an escape means the same.
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      // Every character caught above is at most 0x2069, so four digits are enough and the escape
      // with its terminator takes 7 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(dumped, start, i - start);
    }
  }
  return out;
}

// The readable path goes under key, with invalid UTF-8 replaced. Only a path changed in that way
// gets the second key, from which ExactPath restores the bytes.
void PutPath(Json& object, const std::string& key, const std::string& path) {
  object[key] = encoding::ToValidUtf8(path);
  if (encoding::IsValidUtf8(path)) return;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : path) {
    // char may be signed; without the cast a byte such as 0xFF could turn negative, and the shift
    // below would index before the digit table.
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign is escaped too, or a name that really contains "%41" would be read back as
    // "A". The bytes a, 0xFF and % become "a%FF%25".
    if (byte >= 0x20 && byte < 0x7F && byte != '%') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0xF];
    }
  }
  object[key + "Bytes"] = escaped;
}

}  // namespace tavrolin::report

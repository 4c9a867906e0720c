// What the command line tells about one wave, in a listing line, as JSON and
// as warnings: read from what the scan reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/extract_waves.h"

namespace tavrolin::report {

using Json = nlohmann::ordered_json;

// The "schema" of every JSON object the program writes: the version of
// tavrolin.schema.json that describes it.
inline constexpr int kSchemaVersion = 1;

// The codec by name ("PCM", "IMA ADPCM", "extensible (PCM)"), or its tag in hex.
std::string CodecName(const engine::FormatChunk& format);

// Seconds of audio in the output, where the format and the "data" chunk tell.
std::optional<double> Duration(const engine::WaveRecord& wave);

// The wave's status in words: "whole", "cut short, 144 bytes missing", ...
std::string StatusText(const engine::WaveRecord& wave);

// Why the legacy rule passes a wave over, in words.
std::string MissText(engine::LegacyMiss miss);

// The same from the code a record gives it ("hiddenByEarlierR"); empty for none.
std::string MissTextOfCode(const std::string& code);

// "number  offset ...": one listing line, without its newline.
std::string WaveLine(const engine::WaveRecord& wave);

// The same as JSON fields, in a stable order: every mark in a field of its
// own, and "status" the first of them that applies (overlaps, damaged,
// cutShort, padded; whole for none). "duplicateOf" is null here; the caller
// that knows the earlier wave with the same bytes fills it in.
Json WaveJson(const engine::WaveRecord& wave);

// The warnings a wave calls for (zero padding, a start inside another extent,
// unreadable bytes), in English as the command line and the records give them.
std::vector<std::string> WaveWarnings(const engine::WaveRecord& wave);
// The same in the run's language, as the results page shows them.
std::vector<std::string> WaveWarningsSaid(const engine::WaveRecord& wave);

// The warning for a data file that looks like a file-system image, in
// English; empty for none.
std::string FileSystemWarning(const std::string& source, engine::FileSystemImage image);
// The same in the run's language.
std::string FileSystemWarningSaid(const std::string& source, engine::FileSystemImage image);

// What a plain run passed over that --thorough finds: "9 more waves with
// --thorough (chunks before fmt 7, hidden by an earlier 0x52 2)"; empty for none.
std::string ThoroughHint(const engine::ThoroughTally& tally);

// The packer whose magic bytes start the data ("gzip", "xz", "zstd", "bzip2",
// "7z", "zip" with compressed entries, "rar"); empty for none.
std::string CompressionOf(std::span<const std::uint8_t> start);
// Bytes CompressionOf looks at, at most.
inline constexpr std::size_t kCompressionProbeBytes = 16;

// The value as JSON text, with every character that could drive a terminal
// (C0, DEL, C1, the bidirectional controls) written as \uXXXX: the same value
// in a form safe to show. Invalid UTF-8 in strings becomes U+FFFD.
std::string DumpForTerminal(const Json& value);

// Sets object[key] to the path as valid UTF-8 and, when the path is not valid
// UTF-8, object[key + "Bytes"] to its exact bytes, each byte outside printable
// ASCII and each '%' written as %XX.
void PutPath(Json& object, const std::string& key, const std::string& path);

}  // namespace tavrolin::report

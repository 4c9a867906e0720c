// A slow, literal model of the wave scan: 8-byte block reads through the file
// interface, the seeks as the pass rule states them, and a fresh zero-filled
// buffer for every copied chunk. The engine must behave exactly like it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/extract_waves.h"

namespace tavrolin::testing {

// The search-run variant: a private counter from 0.
void ReferenceExtractWaves(files::FileSystem& fs, const std::string& source,
                           const std::string& outDir, const std::string& prefix,
                           engine::ScanHost& host, const engine::ScanOptions& options = {});

// The batch-run variant: WaveCount runs on across calls; returns the end-of-data flag.
bool ReferenceExtractWaves(files::FileSystem& fs, const std::string& source,
                           const std::string& outDir, const std::string& prefix,
                           std::int16_t& waveCount, engine::ScanHost& host,
                           const engine::ScanOptions& options = {});

}  // namespace tavrolin::testing

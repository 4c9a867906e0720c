// The number formats of the scan's labels and file names.
#pragma once

#include <cstdint>
#include <string>

namespace tavrolin::engine {

// The wave number with the pattern "00000": at least five digits, zero-filled.
std::string FormatWaveNumber(std::int64_t number);

// position / length * 100 with the pattern "0.0" and "%" (halves round away
// from zero). The position goes through single precision first, as the
// original arithmetic did. A length of 0 gives "0.0%".
std::string FormatPercentage(std::int64_t position, std::int64_t length);

// The percentage a scan of a data file of length bytes shows first: the
// legacy passes count from the 1-based position after the first 8-byte
// block, the thorough scan from offset 0.
std::string FirstPercentage(std::int64_t length, bool thorough);

}  // namespace tavrolin::engine

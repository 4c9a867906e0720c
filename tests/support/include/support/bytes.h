// The bytes of a file or a wave, as the test helpers pass them around.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrolin::testing {

using Bytes = std::vector<std::uint8_t>;

}  // namespace tavrolin::testing

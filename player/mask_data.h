// Clip-shape mask files: a u32 byte count N, then region data (a 32-byte header and
// rectangles of 16 bytes) of which the system is given N - 32 bytes. The system does not
// check the data it is given, so it is checked here before any use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantor {

// The region data to hand to the system, or nullopt when the file is malformed: a count
// outside the file, a header of the wrong size or type, or more rectangles than the data holds.
std::optional<std::span<const uint8_t>> MaskRegionData(std::span<const uint8_t> file);

}  // namespace vantor

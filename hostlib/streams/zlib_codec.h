// The compressed form of StringStream: a plain zlib stream (two-byte header, deflate data,
// Adler-32 trailer), so any zlib inflater reads what compress writes and uncompress reads any
// zlib stream. Also the CRC-32 that the crc property reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::hostlib {

// False on any zlib error (a level outside -1..9 among them); out is then unspecified.
bool DeflateBytes(std::span<const uint8_t> in, int level, std::vector<uint8_t>& out);

// False when the input is not a complete zlib stream or its output would pass maxOut bytes.
// Bytes after the end of the stream are ignored.
bool InflateBytes(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t maxOut);

// zlib's crc32 of the bytes from an initial value of 0.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace vantor::hostlib

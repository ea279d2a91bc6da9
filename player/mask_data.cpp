/*
 * Checks a mask file's byte count, header and rectangle count before any region data is taken from
 * it.
 */
#include "player/mask_data.h"

namespace vantor {

namespace {

constexpr uint32_t kHeaderSize = 32;    // RGNDATAHEADER
constexpr uint32_t kRectangles = 1;     // RDH_RECTANGLES
constexpr uint32_t kSpareBytes = 32;    // counted by N but not given to the system
constexpr uint32_t kRectangleSize = 16;

uint32_t U32At(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

std::optional<std::span<const uint8_t>> MaskRegionData(std::span<const uint8_t> file) {
    if (file.size() < 4) return std::nullopt;
    uint32_t count = U32At(file, 0);
    // The count must cover at least the header and the spare bytes, which is 64, and must fit in
    // the bytes after itself. That leaves data of at least 32 bytes, so the header reads and the
    // subtraction below stay in range.
    if (count < kSpareBytes + kHeaderSize || count > file.size() - 4) return std::nullopt;
    std::span<const uint8_t> data = file.subspan(4, count - kSpareBytes);
    if (U32At(data, 0) != kHeaderSize || U32At(data, 4) != kRectangles) return std::nullopt;
    uint64_t rectangles = U32At(data, 8);
    // The product is taken in 64 bits, so a huge rectangle count cannot wrap around. For example,
    // a count of 96 gives 64 bytes of data, which room for at most two rectangles.
    if (rectangles * kRectangleSize > data.size() - kHeaderSize) return std::nullopt;
    return data;
}

}  // namespace vantor

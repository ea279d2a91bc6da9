#include "hostlib/shell/disk_identity.h"

#include "port/byte_order.h"

namespace vantor::hostlib {

namespace {

// Field offsets of the descriptor (all little-endian 32-bit values but the flag byte).
constexpr size_t kSizeField = 4;
constexpr size_t kRemovableFlag = 10;
constexpr size_t kVendorOffset = 12;
constexpr size_t kProductOffset = 16;
constexpr size_t kRevisionOffset = 20;
constexpr size_t kSerialOffset = 24;
constexpr size_t kFixedPart = 36;

uint32_t Field(std::span<const uint8_t> bytes, size_t at) { return ReadLE32(bytes.data() + at); }

std::string Trimmed(std::string text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The NUL-terminated text at the offset the field names; an offset of 0 (no text) or one
// inside the fixed part or beyond the bytes gives an empty text, as does a text the bytes end
// before its NUL.
std::string TextAt(std::span<const uint8_t> bytes, size_t field, size_t limit) {
    uint32_t offset = Field(bytes, field);
    if (offset < kFixedPart || offset >= bytes.size()) return "";
    std::string text;
    for (size_t at = offset; at < bytes.size(); ++at) {
        if (bytes[at] == 0) return Trimmed(text).substr(0, limit);
        text.push_back(char(bytes[at]));
    }
    return "";
}

}  // namespace

std::optional<DiskIdentity> ParseStorageDescriptor(std::span<const uint8_t> bytes) {
    if (bytes.size() < kFixedPart) return std::nullopt;
    uint32_t size = Field(bytes, kSizeField);
    if (size < kFixedPart) return std::nullopt;
    if (size < bytes.size()) bytes = bytes.first(size);
    DiskIdentity id;
    std::string vendor = TextAt(bytes, kVendorOffset, 40), product = TextAt(bytes, kProductOffset, 40);
    id.modelNumber = (vendor.empty() || product.empty() ? vendor + product : vendor + " " + product).substr(0, 40);
    id.serialNumber = TextAt(bytes, kSerialOffset, 20);
    id.revisionNumber = TextAt(bytes, kRevisionOffset, 8);
    id.removable = bytes[kRemovableFlag] != 0;
    return id;
}

}  // namespace vantor::hostlib

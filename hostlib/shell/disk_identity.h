// Identification of a disk as the storage query returns it: a device descriptor whose texts
// (vendor, product, revision, serial number) sit at offsets the descriptor itself gives.
// The descriptor comes from a driver, so every offset and length is checked against the
// bytes actually returned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantor::hostlib {

struct DiskIdentity {
    std::string modelNumber;     // vendor and product, at most 40 characters
    std::string serialNumber;    // at most 20
    std::string revisionNumber;  // at most 8
    bool removable = false;
};

// Null when the bytes are too short to be a descriptor or its size field is too small.
std::optional<DiskIdentity> ParseStorageDescriptor(std::span<const uint8_t> bytes);

}  // namespace vantor::hostlib

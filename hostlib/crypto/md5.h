// MD5 message digest (RFC 1321), incremental so files can be hashed in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vantor::hostlib {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    void Update(std::span<const uint8_t> bytes);
    Md5Digest Finish();

private:
    void Block(const uint8_t* block);

    uint32_t state_[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    uint8_t pending_[64] = {};
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

Md5Digest Md5Of(std::span<const uint8_t> bytes);
// 32 lower-case hexadecimal digits.
std::string HexDigest(const Md5Digest& digest);

}  // namespace vantor::hostlib

// DES (FIPS 46) on 64-bit blocks, and the three-key encrypt-decrypt-encrypt Triple-DES built
// on it. Blocks are big-endian numbers, as the standard numbers its bits.
#pragma once

#include <array>
#include <cstdint>

namespace vantor::hostlib {

class Des {
public:
    // The 8 key bytes; the parity bit of each byte is ignored, as the standard says.
    explicit Des(const uint8_t key[8]);
    uint64_t Encrypt(uint64_t block) const { return Crypt(block, false); }
    uint64_t Decrypt(uint64_t block) const { return Crypt(block, true); }

private:
    uint64_t Crypt(uint64_t block, bool decrypt) const;
    std::array<uint64_t, 16> subkeys_;  // 48 bits each
};

class TripleDes {
public:
    // Three keys of 8 bytes one after another.
    explicit TripleDes(const uint8_t key[24]) : first_(key), second_(key + 8), third_(key + 16) {}
    uint64_t Encrypt(uint64_t block) const { return third_.Encrypt(second_.Decrypt(first_.Encrypt(block))); }
    uint64_t Decrypt(uint64_t block) const { return first_.Decrypt(second_.Encrypt(third_.Decrypt(block))); }

private:
    Des first_, second_, third_;
};

// Sets the lowest bit of each byte so that the byte has an odd number of set bits.
void SetOddParity(uint8_t* bytes, int count);

}  // namespace vantor::hostlib

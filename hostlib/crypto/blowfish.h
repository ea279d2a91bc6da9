// Blowfish with the standard initial P-array and S-boxes (the hexadecimal digits of pi) and
// 16 rounds, on blocks given as the two 32-bit halves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantor::hostlib {

class Blowfish {
public:
    // Keys of 1 to 56 bytes; a longer key uses its first 56, an empty one is taken as one 0 byte.
    explicit Blowfish(std::span<const uint8_t> key);
    void Encrypt(uint32_t& left, uint32_t& right) const;
    void Decrypt(uint32_t& left, uint32_t& right) const;

private:
    uint32_t F(uint32_t x) const;

    uint32_t p_[18];
    uint32_t s_[4][256];
};

}  // namespace vantor::hostlib

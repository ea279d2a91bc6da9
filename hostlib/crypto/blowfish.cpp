/*
 * Blowfish over the pi-derived tables. The constructor copies the initial P-array and S-boxes,
 * XORs the key into P, then replaces every P and S entry with successive encryptions of a zero
 * block. Encrypt and Decrypt then use those keyed tables.
 */
#include "hostlib/crypto/blowfish.h"

#include <algorithm>
#include <utility>

namespace vantor::hostlib {

namespace {

// The first 18 words seed the P-array and the next 4 × 256 the four S-boxes, in that order.
constexpr uint32_t kPiWords[18 + 4 * 256] = {
#include "hostlib/crypto/pi_words.inc"
};

constexpr size_t kMaxKeyBytes = 56;

}  // namespace

uint32_t Blowfish::F(uint32_t x) const {
    // Each byte of x, from high to low, indexes one S-box; the additions wrap modulo 2^32 as
    // unsigned arithmetic.
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void Blowfish::Encrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the last round's swap before the final two subkeys are applied.
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
    left = l;
    right = r;
}

void Blowfish::Decrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    // Decryption uses the subkeys in reverse, 17 down to 2, then p_[1] and p_[0].
    for (int i = 17; i > 1; --i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= p_[1];
    l ^= p_[0];
    left = l;
    right = r;
}

Blowfish::Blowfish(std::span<const uint8_t> key) {
    static const uint8_t kZero = 0;
    if (key.empty()) key = {&kZero, 1};
    key = key.first(std::min(key.size(), kMaxKeyBytes));
    std::copy(kPiWords, kPiWords + 18, p_);
    for (int box = 0; box < 4; ++box) std::copy(kPiWords + 18 + 256 * box, kPiWords + 18 + 256 * (box + 1), s_[box]);
    // The key, repeated cyclically, is folded into the P-array big-endian word by word.
    size_t at = 0;
    for (uint32_t& p : p_) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            // With a 3-byte key the first word takes bytes 0, 1, 2, 0, and the next word starts at
            // byte 1.
            word = (word << 8) | key[at];
            at = (at + 1) % key.size();
        }
        p ^= word;
    }
    // Then every entry is replaced by the encryption of the running block, as the key
    // schedule prescribes.
    uint32_t l = 0, r = 0;
    // Each encryption already uses the entries replaced before it, so the P-array must be refilled
    // first and the S-boxes in order.
    for (int i = 0; i < 18; i += 2) {
        Encrypt(l, r);
        p_[i] = l;
        p_[i + 1] = r;
    }
    for (auto& box : s_) {
        for (int i = 0; i < 256; i += 2) {
            Encrypt(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

}  // namespace vantor::hostlib

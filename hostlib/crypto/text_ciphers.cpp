/*
 * Derives Triple-DES and Blowfish keys from a password and runs those ciphers over 8-byte blocks,
 * each block independent of the others. TripleDesKey joins the password's MD5 to Fold8 of it.
 * BlowfishKey also places that MD5, encrypted under the built-in Triple-DES key, inside the key.
 * Each public Encrypt and Decrypt pair goes through the same key derivation and block loop and
 * differs only in the direction flag. Output is always whole blocks, so trailing zero padding
 * remains after decryption.
 */
#include "hostlib/crypto/text_ciphers.h"

#include <algorithm>

#include "hostlib/crypto/blowfish.h"
#include "hostlib/crypto/des.h"
#include "hostlib/crypto/md5.h"

namespace vantor::hostlib {

namespace {

// Our own constant inside the Blowfish key: texts encrypted by one build decrypt only in a
// build with the same bytes, so it never changes.
constexpr uint8_t kBuiltInTripleDesKey[24] = {
    0x5A, 0x3C, 0x96, 0x0F, 0xE1, 0x27, 0x4B, 0xD8, 0x71, 0x8E, 0x05, 0xB3,
    0x6D, 0xC2, 0x19, 0xF4, 0x3A, 0xA7, 0x58, 0x2E, 0x9B, 0x64, 0xC0, 0x1F,
};

// Views the string's bytes in place, with no copy and no terminator.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Mirrors the bit order: 0x01 gives 0x80 and 0x03 gives 0xC0.
uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t((r << 1) | ((b >> i) & 1));
    return r;
}

// Rounds the length up to a multiple of 8 with zero bytes: 13 bytes become 16, 16 stay 16, and an
// empty input stays empty.
std::vector<uint8_t> ZeroPadded(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    out.resize((out.size() + 7) / 8 * 8, 0);
    return out;
}

// Triple-DES blocks are big-endian: bytes 01..08 read as 0x0102030405060708. StoreBigEndian64
// writes them back in the same order.
uint64_t BigEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void StoreBigEndian64(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// Blowfish halves use the opposite byte order from the Triple-DES blocks.
uint32_t Little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void StoreLittle32(uint32_t v, uint8_t* p) {
    for (int i = 0; i < 4; ++i, v >>= 8) p[i] = uint8_t(v);
}

// A new cipher object is built for each call, and the block is replaced in place with its result.
std::vector<uint8_t> TripleDesBlocks(const std::array<uint8_t, 24>& key, std::span<const uint8_t> in, bool decrypt) {
    TripleDes cipher(key.data());
    std::vector<uint8_t> blocks = ZeroPadded(in);
    for (size_t i = 0; i < blocks.size(); i += 8) {
        uint64_t block = BigEndian64(&blocks[i]);
        StoreBigEndian64(decrypt ? cipher.Decrypt(block) : cipher.Encrypt(block), &blocks[i]);
    }
    return blocks;
}

// Blocks are read as two little-endian words, left first, and written back the same way.
std::vector<uint8_t> BlowfishBlocks(std::string_view password, std::span<const uint8_t> in, bool decrypt) {
    // The 56 bytes are derived again on every call, for encryption and decryption alike.
    std::array<uint8_t, 56> key = BlowfishKey(password);
    Blowfish cipher(key);
    std::vector<uint8_t> blocks = ZeroPadded(in);
    for (size_t i = 0; i < blocks.size(); i += 8) {
        uint32_t left = Little32(&blocks[i]), right = Little32(&blocks[i + 4]);
        if (decrypt) cipher.Decrypt(left, right);
        else cipher.Encrypt(left, right);
        StoreLittle32(left, &blocks[i]);
        StoreLittle32(right, &blocks[i + 4]);
    }
    return blocks;
}

}  // namespace

std::array<uint8_t, 8> Fold8(std::string_view password) {
    std::array<uint8_t, 8> out{};
    for (size_t i = 0; i < password.size(); ++i) {
        uint8_t c = uint8_t(password[i]);
        // Position i % 16 selects the rule: i = 3 shifts into out[3], i = 9 bit-reverses into
        // out[6], and i = 17 shifts into out[1] again. The shift drops the top bit, and an empty
        // password leaves all eight bytes zero.
        if (i % 16 < 8) out[i % 8] ^= uint8_t(c << 1);
        else out[7 - i % 8] ^= ReverseBits(c);
    }
    return out;
}

// Bytes 0..15 are the digest and bytes 16..23 are Fold8. Parity is set on all 24 bytes after both
// are copied in.
std::array<uint8_t, 24> TripleDesKey(std::string_view password) {
    std::array<uint8_t, 24> key;
    Md5Digest digest = Md5Of(Bytes(password));
    std::array<uint8_t, 8> folded = Fold8(password);
    std::copy(digest.begin(), digest.end(), key.begin());
    std::copy(folded.begin(), folded.end(), key.begin() + 16);
    SetOddParity(key.data(), int(key.size()));
    return key;
}

// The layout is bytes 0..15 MD5 of Fold8, 16..31 MD5 of the password, 32..47 that MD5 encrypted,
// and 48..55 Fold8, which adds up to 56.
std::array<uint8_t, 56> BlowfishKey(std::string_view password) {
    std::array<uint8_t, 56> key;
    std::array<uint8_t, 8> folded = Fold8(password);
    Md5Digest ofFolded = Md5Of(folded);
    Md5Digest ofPassword = Md5Of(Bytes(password));
    std::array<uint8_t, 24> builtIn;
    std::copy(std::begin(kBuiltInTripleDesKey), std::end(kBuiltInTripleDesKey), builtIn.begin());
    // Parity is set on a copy because the built-in key is constexpr.
    SetOddParity(builtIn.data(), int(builtIn.size()));
    // The 16-byte digest is already two whole blocks, so no padding is added and exactly 16 bytes
    // come back.
    std::vector<uint8_t> hidden = TripleDesBlocks(builtIn, ofPassword, false);
    auto at = std::copy(ofFolded.begin(), ofFolded.end(), key.begin());
    at = std::copy(ofPassword.begin(), ofPassword.end(), at);
    at = std::copy(hidden.begin(), hidden.end(), at);
    std::copy(folded.begin(), folded.end(), at);
    return key;
}

std::vector<uint8_t> TripleDesEncrypt(std::string_view password, std::span<const uint8_t> plain) {
    return TripleDesBlocks(TripleDesKey(password), plain, false);
}

std::vector<uint8_t> TripleDesDecrypt(std::string_view password, std::span<const uint8_t> cipher) {
    return TripleDesBlocks(TripleDesKey(password), cipher, true);
}

std::vector<uint8_t> BlowfishEncrypt(std::string_view password, std::span<const uint8_t> plain) {
    return BlowfishBlocks(password, plain, false);
}

std::vector<uint8_t> BlowfishDecrypt(std::string_view password, std::span<const uint8_t> cipher) {
    return BlowfishBlocks(password, cipher, true);
}

}  // namespace vantor::hostlib

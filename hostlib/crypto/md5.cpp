/*
 * Computes MD5 in pieces: Update keeps up to 63 leftover bytes in pending_ and hands each full
 * 64-byte block to Block, which runs four rounds of 16 Steps over a copy of state_ and adds the
 * result back. Finish pushes the padding and the 64-bit bit count through Update, so the last
 * block goes through the same path, then reads state_ out as the digest. Md5Of wraps one Update
 * and one Finish. HexDigest turns any digest into text.
 */
#include "hostlib/crypto/md5.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace vantor::hostlib {

namespace {

// floor(abs(sin(i + 1)) * 2^32), as the RFC defines them.
constexpr uint32_t kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Rotation amounts for each round, chosen by i % 4 within the round: step 5 of round 0 rotates by
// kShift[0][1] = 12.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Words are read little-endian: bytes 01 02 03 04 load as 0x04030201.
uint32_t LoadLittle(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

namespace {

// One of the 64 steps; the round is a template argument so each round's loop compiles to
// straight-line code.
template <int kRound>
inline void Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x, int i) {
    uint32_t f;
    int word;
    // Each round reads the 16 words in its own order: round 1 at i = 16 reads x[81 % 16] = x[1],
    // round 2 at i = 32 reads x[101 % 16] = x[5], and round 3 at i = 48 reads x[336 % 16] = x[0].
    if constexpr (kRound == 0) { f = d ^ (b & (c ^ d)); word = i; }
    else if constexpr (kRound == 1) { f = c ^ (d & (b ^ c)); word = (5 * i + 1) % 16; }
    else if constexpr (kRound == 2) { f = b ^ c ^ d; word = (3 * i + 5) % 16; }
    else { f = c ^ (b | ~d); word = (7 * i) % 16; }
    uint32_t next = b + std::rotl(a + f + kSine[i] + x[word], kShift[kRound][i % 4]);
    // The four registers rotate: the old d becomes a and the new value enters at b, which is the
    // order the next Step depends on.
    a = d;
    d = c;
    c = b;
    b = next;
}

}  // namespace

void Md5::Block(const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 16; ++i) Step<0>(a, b, c, d, x, i);
    for (int i = 16; i < 32; ++i) Step<1>(a, b, c, d, x, i);
    for (int i = 32; i < 48; ++i) Step<2>(a, b, c, d, x, i);
    for (int i = 48; i < 64; ++i) Step<3>(a, b, c, d, x, i);
    // The block's result is added to the chaining state, not written over it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Update(std::span<const uint8_t> bytes) {
    totalBytes_ += bytes.size();
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    // Bytes left over from an earlier call are topped up to 64 first: with 60 pending and 10 new
    // bytes, 4 complete a block and the other 6 stay pending.
    if (pendingSize_) {
        size_t take = std::min(n, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        n -= take;
        if (pendingSize_ < sizeof pending_) return;
        Block(pending_);
        pendingSize_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy.
    for (; n >= 64; p += 64, n -= 64) Block(p);
    if (n) std::memcpy(pending_, p, n);
    pendingSize_ = n;
}

Md5Digest Md5::Finish() {
    // The bit count is taken before padding, because the padding's own bytes go through Update and
    // raise totalBytes_.
    uint64_t bits = totalBytes_ * 8;
    uint8_t padding[72] = {0x80};
    // Padding fills up to 56 mod 64 so that the 8 length bytes end a block: 10 pending gives 46
    // bytes, and 60 pending gives 60 bytes and a second block. The largest pad, 64 bytes at 56
    // pending, fits in the 72-byte array.
    size_t padSize = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
    Update({padding, padSize});
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (8 * i));
    Update(length);
    Md5Digest digest;
    // The digest is state_ written out little-endian word by word: byte 5 is bits 8..15 of
    // state_[1].
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}

Md5Digest Md5Of(std::span<const uint8_t> bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.Finish();
}

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
std::string HexDigest(const Md5Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace vantor::hostlib

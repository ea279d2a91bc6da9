/*
 * Converts bytes to and from base64 text. Encoding turns each whole three-byte group into four
 * digits and pads a one- or two-byte tail with "=". Decoding gathers six bits for each recognised
 * digit, emits three bytes for every four digits, and handles a partial last group after the loop.
 */
#include "hostlib/common/base64.h"

namespace vantor::hostlib {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a character's six-bit value in kAlphabet's order, or -1 for anything outside it, which
// lets the decoder skip that character.
int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Four characters for every started group of three bytes: 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
    }
    // With 4 bytes the loop takes bytes 0-2 and rest is 1; a one-byte tail gives two digits and
    // "==", a two-byte tail three digits and "=".
    size_t rest = bytes.size() - i;
    if (rest) {
        uint32_t group = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::vector<uint8_t> Base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int digits = 0;
    for (char c : text) {
        // Padding marks the end, so digits after the first "=" are ignored.
        if (c == '=') break;
        int value = DigitValue(c);
        if (value < 0) continue;
        group = (group << 6) | uint32_t(value);
        if (++digits == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            digits = 0;
        }
    }
    // Two or three digits left carry one or two whole bytes; a single digit carries none.
    if (digits == 2) out.push_back(uint8_t(group >> 4));
    // Three digits hold 18 bits: the top 16 are two bytes and the lowest 2 are fill; "TWE" gives
    // 79236, whose bytes are 77 and 97.
    if (digits == 3) {
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}

}  // namespace vantor::hostlib

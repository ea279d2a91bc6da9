// The text encryption of the Encryption class: keys derived from a password, zero padding to
// whole 8-byte blocks, each block on its own (electronic code book).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantor::hostlib {

// 8 bytes folded from the password: byte i goes, shifted left by one, into byte i mod 8 for
// the first half of every 16 bytes, and bit-reversed into byte 7 - i mod 8 for the second.
std::array<uint8_t, 8> Fold8(std::string_view password);
// MD5 of the password, then Fold8 of it; every byte with odd parity.
std::array<uint8_t, 24> TripleDesKey(std::string_view password);
// MD5 of Fold8, MD5 of the password, that MD5 under Triple-DES with the built-in key, Fold8.
std::array<uint8_t, 56> BlowfishKey(std::string_view password);

// Plain text is padded with zero bytes to whole blocks; cipher text of a length that is not a
// multiple of 8 is padded the same way before decryption, never read past its end.
std::vector<uint8_t> TripleDesEncrypt(std::string_view password, std::span<const uint8_t> plain);
std::vector<uint8_t> TripleDesDecrypt(std::string_view password, std::span<const uint8_t> cipher);
std::vector<uint8_t> BlowfishEncrypt(std::string_view password, std::span<const uint8_t> plain);
std::vector<uint8_t> BlowfishDecrypt(std::string_view password, std::span<const uint8_t> cipher);

}  // namespace vantor::hostlib

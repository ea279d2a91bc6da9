// Base64 (the standard alphabet with "=" padding) as mail and the ciphers use it: encoding
// gives the whole text on one line; decoding skips characters outside the alphabet (line
// breaks, blanks) and stops at the first "=", so damaged input gives fewer bytes, never an
// error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::hostlib {

std::string Base64Encode(std::span<const uint8_t> bytes);
std::vector<uint8_t> Base64Decode(std::string_view text);

}  // namespace vantor::hostlib

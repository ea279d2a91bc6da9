// Quoted-printable as the mail classes write and read bodies and encoded words.
//
// Encoding copies bytes 32-126 except "=", and tab, CR and LF; every other byte becomes "="
// and two upper-case hex digits, and so does a space or tab that ends a line (readers drop
// trailing blanks). A LF ends an output line; more than 72 characters on a line get a
// soft break "=" CR LF; a non-empty last line is closed with one.
// Decoding turns "=" and two hex digits (0-9, A-F) into their byte and drops "=" CR LF; any
// other "=" and whatever follows it are kept as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::hostlib {

std::string QuotedPrintableEncode(std::span<const uint8_t> bytes);
std::vector<uint8_t> QuotedPrintableDecode(std::string_view text);

}  // namespace vantor::hostlib

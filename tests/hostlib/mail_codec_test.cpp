// Quoted-printable as mail will write and read it.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/common/quoted_printable.h"

namespace vantor::hostlib {
namespace {

// Views the string's characters as unsigned bytes without copying, so that literals can be passed
// where the encoder expects a byte span.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(QuotedPrintable, Encoding) {
    using namespace std::string_literals;
    // Each row pairs input bytes with the encoder's exact output. A text that does not already end
    // in a line break gets a closing soft break "=\r\n". A blank or tab before a line break is
    // escaped, except before a bare CR. 100 plain bytes break after the 73rd.
    struct Case { std::string plain, encoded; } cases[] = {
        {"", ""},
        {"plain text", "plain text=\r\n"},
        {"a=b", "a=3Db=\r\n"},
        {"caf\xe9\x01", "caf=E9=01=\r\n"},
        {"line\r\nnext\r\n", "line\r\nnext\r\n"},
        {"blank \nx", "blank=20\nx=\r\n"},        // a blank that ends a line is escaped
        {"tab\t\n", "tab=09\n"},
        {"line \r\nnext \tend \r", "line=20\r\nnext \tend \r=\r\n"},
        {std::string(100, 'a'), std::string(73, 'a') + "=\r\n" + std::string(27, 'a') + "=\r\n"},
        {std::string(71, 'a') + "\xff", std::string(71, 'a') + "=FF=\r\n"},  // an escape counts three
    };
    // The row index is reported because several inputs hold unprintable bytes that would be
    // unreadable in a failure message.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(QuotedPrintableEncode(Bytes(cases[i].plain)), cases[i].encoded) << "case " << i;
}

TEST(QuotedPrintable, DecodingKeepsWhatItCannotRead) {
    // Only "=" followed by two uppercase hex digits, or by CRLF as a soft break, is decoded.
    // Lowercase hex, a non-hex digit, a trailing "=" or "=4", and "=" before a bare LF are all
    // copied through unchanged.
    struct Case { std::string encoded, plain; } cases[] = {
        {"caf=E9", "caf\xe9"}, {"soft=\r\nbreak", "softbreak"}, {"lower=e9", "lower=e9"}, {"bad=G1", "bad=G1"},
        {"end=", "end="},      {"end=4", "end=4"},              {"=3D=3D", "=="},         {"a=\nb", "a=\nb"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> decoded = QuotedPrintableDecode(cases[i].encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), cases[i].plain) << "case " << i;
    }
}

TEST(QuotedPrintable, RoundTripOfEveryByte) {
    std::string all;
    // CR and LF are left out because the encoder keeps them as line structure rather than escaping
    // them, as the Encoding rows show.
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r') all.push_back(char(b));
    // Equality holds only if the decoder removes every soft break the encoder inserted for long
    // lines.
    std::vector<uint8_t> back = QuotedPrintableDecode(QuotedPrintableEncode(Bytes(all)));
    EXPECT_EQ(std::string(back.begin(), back.end()), all);
}

}  // namespace
}  // namespace vantor::hostlib

/*
 * Encodes bytes as quoted-printable text and decodes such text back. The encoder walks the bytes
 * once, counting the characters on the current output line to place soft breaks, and asks EndsLine
 * whether a blank comes right before a line end. The decoder walks the characters once and
 * resolves each "=" by the two characters after it.
 */
#include "hostlib/common/quoted_printable.h"

namespace vantor::hostlib {

namespace {

// The break goes after the character that passes this length, so a 72-character line followed by
// an escape reaches 75 before "=\r\n".
constexpr size_t kMaxLineCharacters = 72;

bool IsCopied(uint8_t b) { return (b >= 32 && b <= 126 && b != '=') || b == '\t' || b == '\r' || b == '\n'; }

// Only upper-case hex digits count; with lower-case ones the "=" stays literal.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A blank that ends a line would be lost to any reader that drops trailing white space, so it
// is written escaped.
bool EndsLine(std::span<const uint8_t> bytes, size_t i) {
    uint8_t b = bytes[i];
    // Only CR LF or a bare LF counts as a line end; a blank before a lone CR is copied.
    if (b != ' ' && b != '\t') return false;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return true;
    return i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n';
}

}  // namespace

std::string QuotedPrintableEncode(std::span<const uint8_t> bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    size_t lineLength = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = bytes[i];
        // LF resets the count, and the CR before it was already copied as an ordinary character.
        if (b == '\n') {
            out.push_back('\n');
            lineLength = 0;
        } else if (IsCopied(b) && !EndsLine(bytes, i)) {
            out.push_back(char(b));
            ++lineLength;
        } else {
            // A byte of 200 (0xC8) becomes "=C8" from its high and low nibbles.
            out += {'=', kHex[b >> 4], kHex[b & 15]};
            lineLength += 3;
        }
        if (lineLength > kMaxLineCharacters) {
            out += "=\r\n";
            lineLength = 0;
        }
    }
    // The decoder drops this soft break again, so the content gains no line end.
    if (lineLength > 0) out += "=\r\n";
    return out;
}

std::vector<uint8_t> QuotedPrintableDecode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out.push_back(uint8_t(text[i]));
            continue;
        }
        if (text.size() - i < 3) {
            // Fewer than two characters follow: the rest stays as it is.
            out.insert(out.end(), text.begin() + i, text.end());
            break;
        }
        // The soft line break vanishes; i moves to the CR, and the loop's ++i passes the LF.
        if (text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
            continue;
        }
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        // Only the "=" is kept; the two characters after it are handled on their own in the next
        // passes.
        if (high < 0 || low < 0) {
            out.push_back('=');
            continue;
        }
        out.push_back(uint8_t(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace vantor::hostlib

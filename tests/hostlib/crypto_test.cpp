// The cipher and digest primitives against published test vectors, and the key derivations
// of the Encryption class against their written rules.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/common/base64.h"
#include "hostlib/crypto/blowfish.h"
#include "hostlib/crypto/des.h"
#include "hostlib/crypto/md5.h"
#include "hostlib/crypto/text_ciphers.h"

namespace vantor::hostlib {
namespace {

// Views a string's characters as unsigned bytes without copying. The span stays valid only while
// the string's storage lives, which holds for the literals and locals passed here.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Turns hex text into bytes two digits at a time, so "0A1B" yields {0x0A, 0x1B}. A trailing odd
// digit is skipped because the loop needs i + 1 < size.
std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Reads up to 16 hex digits as one 64-bit block with the first digit most significant, so
// "0123456789ABCDEF" becomes 0x0123456789ABCDEF.
uint64_t Hex64(std::string_view hex) { return std::stoull(std::string(hex), nullptr, 16); }

// RFC 1321, appendix A.5.
TEST(Md5, SuiteOfTheRfc) {
    // Each digest is compared as lowercase hex text. The inputs run from empty to 80 bytes, so the
    // last one crosses a 64-byte block.
    struct Case { const char* text; const char* digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The row index goes into the failure message so a mismatch names its case.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(HexDigest(Md5Of(Bytes(cases[i].text))), cases[i].digest) << "case " << i;
}

// Feeding a text in pieces of every size across the 64-byte block boundary gives the digest
// of the whole.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
    // 200 bytes are three full 64-byte blocks plus 8. Because 7 is odd, i * 7 + 3 gives a
    // different byte at each of the 200 positions, so a misplaced byte changes the digest.
    std::string text(200, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7 + 3);
    std::string whole = HexDigest(Md5Of(Bytes(text)));
    for (size_t piece = 1; piece <= 70; ++piece) {
        Md5 md5;
        // substr clamps at the end, so the last piece is short whenever piece does not divide 200.
        // For example, piece 70 feeds 70, 70 and then 60 bytes.
        for (size_t at = 0; at < text.size(); at += piece) md5.Update(Bytes(std::string_view(text).substr(at, piece)));
        // Each piece size gets a fresh Md5, and Finish is called once per object, so no run sees
        // state left by another.
        EXPECT_EQ(HexDigest(md5.Finish()), whole) << "piece " << piece;
    }
}

// Single DES: the worked example of the standard's tutorial literature, the NBS validation
// vectors for a variable plaintext bit, and a variable key bit.
TEST(Des, PublishedVectors) {
    // Keys are 16 hex digits, eight bytes including the DES parity bits. A failure in either
    // direction reports its row.
    struct Case { const char* key; const char* plain; const char* cipher; } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> key = FromHex(cases[i].key);
        // Des is given a pointer to the eight key bytes, which stay alive in key for the whole
        // loop body.
        Des des(key.data());
        EXPECT_EQ(des.Encrypt(Hex64(cases[i].plain)), Hex64(cases[i].cipher)) << "case " << i;
        // Decrypting the listed cipher text, not the output of Encrypt, checks the inverse
        // direction on its own.
        EXPECT_EQ(des.Decrypt(Hex64(cases[i].cipher)), Hex64(cases[i].plain)) << "case " << i;
    }
}

// With three equal keys encrypt-decrypt-encrypt is single DES; with three different ones it
// is the keying option of the standard's Triple-DES example.
TEST(TripleDes, EqualKeysAreSingleDesAndExampleVector) {
    std::vector<uint8_t> single = FromHex("133457799BBCDFF1");
    // The 24-byte key is the 8-byte key three times over. The middle decrypt therefore undoes the
    // first encrypt, and only the last encrypt remains.
    std::vector<uint8_t> triple = FromHex("133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1");
    EXPECT_EQ(TripleDes(triple.data()).Encrypt(Hex64("0123456789ABCDEF")), Des(single.data()).Encrypt(Hex64("0123456789ABCDEF")));
    // Three different 8-byte keys are packed into one 24-byte buffer for the three stages.
    std::vector<uint8_t> keys = FromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    TripleDes cipher(keys.data());
    uint64_t plain = Hex64("5468652071756663");  // "The qufc"
    EXPECT_EQ(cipher.Encrypt(plain), Hex64("A826FD8CE53B855F"));
    // Decrypt must undo Encrypt in the three-key case as well.
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(plain)), plain);
}

// Eric Young's published Blowfish vectors (key, clear text, cipher text).
TEST(Blowfish, PublishedVectors) {
    // Most rows use 8-byte keys and the last one uses 24, so the key schedule also runs on a
    // length other than eight.
    struct Case { const char* key; const char* plain; const char* cipher; } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> key = FromHex(cases[i].key);
        // The key goes in as a vector, so its length comes from FromHex rather than a fixed size.
        Blowfish cipher(key);
        uint64_t plain = Hex64(cases[i].plain), expected = Hex64(cases[i].cipher);
        // The 64-bit block is split into two 32-bit halves with the high half on the left, because
        // Encrypt and Decrypt work on the halves in place.
        uint32_t left = uint32_t(plain >> 32), right = uint32_t(plain);
        cipher.Encrypt(left, right);
        EXPECT_EQ((uint64_t(left) << 32) | right, expected) << "case " << i;
        // Decrypt works on the halves Encrypt just changed, so the row fails if either direction
        // is wrong.
        cipher.Decrypt(left, right);
        EXPECT_EQ((uint64_t(left) << 32) | right, plain) << "case " << i;
    }
}

// In the rows, 'A' (0x41) shifted left gives 0x82. A lone 0x80 gives 0 because the shift drops its
// top bit. An empty password folds to all zeros.
TEST(Fold8, ShiftsTheFirstHalfAndReversesTheSecond) {
    struct Case { std::string password; std::array<uint8_t, 8> folded; } cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"A", {0x82, 0, 0, 0, 0, 0, 0, 0}},
        {"\x80", {0x00, 0, 0, 0, 0, 0, 0, 0}},
        // Byte 8 goes bit-reversed into byte 7: 'A' = 0x41 reversed is 0x82; xor with 'h' << 1.
        {"abcdefghA", {0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, uint8_t(0xD0 ^ 0x82)}},
        // Byte 16 starts the first half again: 'a' << 1 twice cancels out.
        {std::string("a") + std::string(15, '\0') + "a", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Fold8 returns eight bytes as a std::array, compared whole.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Fold8(cases[i].password), cases[i].folded) << "case " << i;
}

// The key is expected to take bytes 0-15 from the MD5 of the password and bytes 16-23 from its
// fold, each byte adjusted to odd parity.
TEST(TextCiphers, KeysHaveOddParityAndTheirParts) {
    std::array<uint8_t, 24> key = TripleDesKey("secret");
    Md5Digest md5 = Md5Of(Bytes("secret"));
    std::array<uint8_t, 8> folded = Fold8("secret");
    for (int i = 0; i < 24; ++i) {
        // Every key byte must have an odd number of set bits.
        EXPECT_EQ(std::popcount(unsigned(key[i])) % 2, 1) << "byte " << i;
        uint8_t source = i < 16 ? md5[i] : folded[i - 16];
        // Masking with 0xFE ignores the low bit, so the parity step may change only that bit of
        // each source byte.
        EXPECT_EQ(key[i] & 0xFE, source & 0xFE) << "byte " << i;
    }
    // The 56-byte Blowfish key is checked as the MD5 of the fold (bytes 0-15), the MD5 of the
    // password (16-31) and the fold itself (48-55). Bytes 32-47 are not checked here.
    std::array<uint8_t, 56> bf = BlowfishKey("secret");
    Md5Digest ofFolded = Md5Of(folded);
    EXPECT_TRUE(std::equal(ofFolded.begin(), ofFolded.end(), bf.begin()));
    EXPECT_TRUE(std::equal(md5.begin(), md5.end(), bf.begin() + 16));
    EXPECT_TRUE(std::equal(folded.begin(), folded.end(), bf.begin() + 48));
}

TEST(TextCiphers, PaddingAndRoundTrips) {
    // Cipher length is the text length rounded up to whole 8-byte blocks, so 9 bytes need 16 and
    // empty text gives no blocks at all.
    struct Case { std::string text; size_t cipherBytes; } cases[] = {{"", 0}, {"12345678", 8}, {"123456789", 16}, {"x", 8}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& text = cases[i].text;
        std::vector<uint8_t> des = TripleDesEncrypt("pw", Bytes(text));
        std::vector<uint8_t> bf = BlowfishEncrypt("pw", Bytes(text));
        EXPECT_EQ(des.size(), cases[i].cipherBytes) << "case " << i;
        EXPECT_EQ(bf.size(), cases[i].cipherBytes) << "case " << i;
        std::vector<uint8_t> padded(text.begin(), text.end());
        // Decryption returns the zero padding too, so the expected plain text is extended with
        // zeros to the cipher length.
        padded.resize(cases[i].cipherBytes, 0);
        EXPECT_EQ(TripleDesDecrypt("pw", des), padded) << "case " << i;
        EXPECT_EQ(BlowfishDecrypt("pw", bf), padded) << "case " << i;
        // Empty text has no cipher bytes, so any password decrypts it to the same empty result and
        // the mismatch check could not hold.
        if (!text.empty()) {
            // A different password must not reproduce the padded text; only the Triple-DES side is
            // checked.
            EXPECT_NE(TripleDesDecrypt("other", des), padded) << "case " << i;
        }
    }
}

// Cipher text cut to a length that is not a whole number of blocks is decrypted as if padded
// with zeros (AddressSanitizer builds see any read past the input).
TEST(TextCiphers, ShortCipherTextIsPaddedNotOverread) {
    // Lengths 1 to 23 cover partial first, second and third blocks. (n + 7) / 8 * 8 rounds up, so
    // n = 9 expects 16 bytes.
    for (size_t n = 1; n < 24; ++n) {
        std::vector<uint8_t> cut(n, 0xA5);
        EXPECT_EQ(TripleDesDecrypt("pw", cut).size(), (n + 7) / 8 * 8) << n;
        EXPECT_EQ(BlowfishDecrypt("pw", cut).size(), (n + 7) / 8 * 8) << n;
    }
}

// Each row is checked both ways: encoding must give the exact padded form, and decoding must
// restore the bytes.
TEST(Base64, RfcVectorsBothWays) {
    struct Case { const char* plain; const char* encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Base64Encode(Bytes(cases[i].plain)), cases[i].encoded) << "case " << i;
        std::vector<uint8_t> decoded = Base64Decode(cases[i].encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), cases[i].plain) << "case " << i;
    }
}

// The rows cover several rules. CR, LF and spaces are skipped, and decoding ends at the first '='.
// A single leftover character makes no byte, "Zm9" yields two bytes without padding, and input
// made only of foreign characters yields nothing.
TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtPadding) {
    struct Case { const char* encoded; const char* plain; } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {" Zm 9v ", "foo"}, {"Zg==Zm9v", "f"}, {"Z", ""}, {"!!!", ""}, {"Zm9", "fo"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> decoded = Base64Decode(cases[i].encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), cases[i].plain) << "case " << i;
    }
}

}  // namespace
}  // namespace vantor::hostlib

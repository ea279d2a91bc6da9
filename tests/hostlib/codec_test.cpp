// The portable pieces under the stream classes: the string-stream semantics of ByteStream,
// the zlib form, the INI document and the FileStream mode rules.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/streams/byte_stream.h"
#include "hostlib/streams/ini_document.h"
#include "hostlib/streams/stream_file.h"
#include "hostlib/streams/zlib_codec.h"

namespace vantor::hostlib {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Reads lines until ReadLine fails; eofAfter, when given, receives the end-of-file state after the
// last read.
std::vector<std::string> ReadLines(std::string_view content, bool* eofAfter = nullptr) {
    ByteStream s(Bytes(content));
    std::vector<std::string> lines;
    std::string line;
    while (s.ReadLine(line)) lines.push_back(line);
    if (eofAfter) *eofAfter = s.Eof();
    return lines;
}

// A CR right before the end ends the line, any other CR is dropped, a final LF adds no empty line,
// and zero bytes stay in the line.
TEST(ByteStream, LineRules) {
    using Lines = std::vector<std::string>;
    struct Case { std::string content; Lines lines; } cases[] = {
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"", {}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"x\r", {"x"}},             // a CR before the end ends the line
        {"x\ry\n", {"xy"}},         // any other CR is dropped
        {"x\r\ry\r\n", {"xy"}},
        {"\r", {""}},
        {"last\n", {"last"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ReadLines(cases[i].content), cases[i].lines) << "case " << i;
}

// Eof turns true on the read that returns the last, unterminated line; the read after it fails and
// leaves the line empty.
TEST(ByteStream, EndOfFileComesWithTheLineThatRunsIntoTheEnd) {
    ByteStream s(Bytes("a\nb\r\nc"));
    std::string line;
    for (const char* expected : {"a", "b"}) {
        ASSERT_TRUE(s.ReadLine(line));
        EXPECT_EQ(line, expected);
        EXPECT_FALSE(s.Eof());
    }
    ASSERT_TRUE(s.ReadLine(line));
    EXPECT_EQ(line, "c");
    EXPECT_TRUE(s.Eof());
    EXPECT_FALSE(s.ReadLine(line));
    EXPECT_EQ(line, "");
}

// Reading past the end returns -1 and sets both Eof and Failed; SeekRead clears the failure.
TEST(ByteStream, ReadingPastTheEndFailsUntilTheStateIsCleared) {
    ByteStream s(Bytes("ab"));
    EXPECT_EQ(s.Get(), 'a');
    EXPECT_EQ(s.Get(), 'b');
    EXPECT_EQ(s.Get(), -1);
    EXPECT_TRUE(s.Eof());
    EXPECT_TRUE(s.Failed());
    s.SeekRead(1);  // the failure also ended reading before the seek cleared it
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(s.Get(), 'b');
    // Writing does not depend on the read state: data appended after reading to the end stays.
    EXPECT_EQ(s.Get(), -1);
    // Writes go to the write position, which the failed read did not move, so the bytes land after
    // "ab".
    EXPECT_TRUE(s.Write(Bytes("cd")));
    EXPECT_EQ(s.Bytes(), Bytes("abcd"));
}

// Read and write positions are separate: writing five bytes at 1 over "hello" overwrites "ello"
// and adds one byte, leaving "hEYYYY" with the write position at 6.
TEST(ByteStream, PositionsAreIndependentAndWritesOverwrite) {
    ByteStream s;
    s.Write(Bytes("hello"));
    s.SeekWrite(1);
    s.Write(Bytes("EYYYY"));
    EXPECT_EQ(s.Bytes(), Bytes("hEYYYY"));
    EXPECT_EQ(s.ReadPos(), 0u);
    EXPECT_EQ(s.WritePos(), 6u);
    // Size is 6, so seeking to 7 fails and keeps the read position at 0.
    s.SeekRead(7);  // beyond the end: fails, position kept
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadPos(), 0u);
}

// An input-only stream refuses writes and stays empty; an output-only stream gives -1 on Get.
TEST(ByteStream, ModesLimitReadingAndWriting) {
    ByteStream in(kStreamIn);
    EXPECT_FALSE(in.Write(Bytes("x")));
    EXPECT_TRUE(in.Bytes().empty());
    ByteStream out(kStreamOut);
    EXPECT_TRUE(out.Write(Bytes("x")));
    EXPECT_EQ(out.Get(), -1);
}

TEST(ByteStream, UngetStepsBackOrReplaces) {
    ByteStream s(Bytes("ab"));
    EXPECT_FALSE(s.Unget());  // nothing read yet
    s.ClearState();
    EXPECT_EQ(s.Get(), 'a');
    // Unget with a byte replaces the one just read, so the next Get gives 'z'; a plain Unget then
    // steps back over that 'z'.
    EXPECT_TRUE(s.Unget(uint8_t('z')));
    EXPECT_EQ(s.Get(), 'z');
    EXPECT_TRUE(s.Unget());
    EXPECT_EQ(s.Get(), 'z');
    ByteStream readOnly(kStreamIn);
    EXPECT_FALSE(readOnly.Unget(uint8_t('q')));
}

TEST(ByteStream, ReadUpToIsCappedByTheContent) {
    ByteStream s(Bytes("abc"));
    std::vector<uint8_t> out;
    // The count is what is left, 3, however large the request, and reaching the end sets Eof.
    EXPECT_EQ(s.ReadUpTo(uint64_t(1) << 62, out), 3u);
    EXPECT_EQ(out, Bytes("abc"));
    EXPECT_TRUE(s.Eof());
}

TEST(ZlibCodec, EmptyAndRoundTrip) {
    std::vector<uint8_t> packed, unpacked;
    ASSERT_TRUE(DeflateBytes({}, 6, packed));
    // The empty stream at level 6 is the zlib header 78 9C, an empty final block, and the Adler-32
    // of nothing, which is 1.
    EXPECT_EQ(packed, (std::vector<uint8_t>{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // Empty output fits even a limit of 0.
    ASSERT_TRUE(InflateBytes(packed, unpacked, 0));  // nothing out fits any limit
    EXPECT_TRUE(unpacked.empty());
    std::vector<uint8_t> text(300000);
    // Byte i is (i*i)>>5 cut to 8 bits, e.g. i=100 gives 312, stored as 56.
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t((i * i) >> 5);
    // 0 to 9 are zlib's levels and -1 asks for its default.
    for (int level : {0, 1, 6, 9, -1}) {
        ASSERT_TRUE(DeflateBytes(text, level, packed)) << level;
        ASSERT_TRUE(InflateBytes(packed, unpacked, text.size())) << level;
        EXPECT_EQ(unpacked, text) << level;
    }
}

TEST(ZlibCodec, BadInputAndLimitsFail) {
    std::vector<uint8_t> packed, out;
    ASSERT_TRUE(DeflateBytes(Bytes("hello hello hello"), 6, packed));
    std::vector<uint8_t> cut(packed.begin(), packed.end() - 3);
    std::vector<uint8_t> withTail = packed;
    withTail.push_back(0x55);
    struct Case { std::vector<uint8_t> input; size_t limit; bool ok; } cases[] = {
        {Bytes("not zlib at all"), 1000, false},
        {{}, 1000, false},
        {cut, 1000, false},
        {withTail, 1000, true},  // bytes after the end of the stream are ignored
        {packed, 5, false},      // more output than allowed
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(InflateBytes(cases[i].input, out, cases[i].limit), cases[i].ok) << "case " << i;
    // Level 10 lies outside zlib's 0 to 9 range, so packing fails.
    EXPECT_FALSE(DeflateBytes(Bytes("x"), 10, packed));
}

TEST(ZlibCodec, Crc) {
    struct Case { const char* text; uint32_t crc; } cases[] = {
        {"", 0}, {"abc", 891568578u}, {"123456789", 0xCBF43926u}, {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Crc32(Bytes(cases[i].text)), cases[i].crc) << "case " << i;
}

TEST(IniDocument, ReadsAsTheProfileFunctionsDo) {
    // Keys before any section are ignored, names match without case, spaces around keys, values
    // and section names are trimmed, and quotes are stripped; a repeated section adds nothing, so
    // "late" in [MAIN] is not found.
    IniDocument doc = IniDocument::Parse(
        "top=ignored\r\n[Main]\r\n Key = value with spaces \r\nquoted=\"in quotes\"\r\n; comment line\r\n"
        "[other]\nx=1\n[MAIN]\nkey=second\nlate=found\n[  spaced  ]\ny=2");
    EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"Main", "other", "spaced"}));
    struct Case { const char* section; const char* key; std::optional<std::string> value; } cases[] = {
        {"main", "KEY", "value with spaces"}, {"Main", "quoted", "in quotes"}, {"other", "x", "1"},
        {"spaced", "y", "2"}, {"Main", "late", std::nullopt}, {"none", "x", std::nullopt}, {"Main", "top", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(doc.Get(cases[i].section, cases[i].key), cases[i].value) << "case " << i;
}

// Set matches without case and rewrites the key's line with the new spelling, adds a new key after
// the section's last key ahead of the blank line, and adds a new section at the end after a blank
// line.
TEST(IniDocument, SettingReplacesOrAppendsAndKeepsOtherLines) {
    IniDocument doc = IniDocument::Parse("; head\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    doc.Set("A", "X", "10");
    doc.Set("a", "z", "3");
    doc.Set("c", "w", "4");
    EXPECT_EQ(doc.Text(), "; head\r\n[a]\r\nX=10\r\nz=3\r\n\r\n[b]\r\ny=2\r\n\r\n[c]\r\nw=4\r\n");
    EXPECT_EQ(IniDocument::Parse(doc.Text()).Get("c", "w"), "4");
}

// Modes come out binary: t is dropped and b added once, D is kept; empty text, unknown or repeated
// letters, a second plus and non-ASCII characters are refused.
TEST(StreamOpenMode, MadeBinaryAndChecked) {
    struct Case { const char16_t* given; const char* mode; } cases[] = {
        {u"r", "rb"}, {u"w+t", "w+b"}, {u"rb", "rb"}, {u"a+", "a+b"}, {u"rtb", "rb"}, {u"w+bD", "w+bD"},
        {u"", nullptr}, {u"x", nullptr}, {u"rr", nullptr}, {u"r++", nullptr}, {u"rz", nullptr}, {u"r\u00e9", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string mode;
        bool ok = StreamOpenMode(cases[i].given, mode);
        EXPECT_EQ(ok, cases[i].mode != nullptr) << "case " << i;
        if (ok && cases[i].mode) {
            EXPECT_EQ(mode, cases[i].mode) << "case " << i;
        }
    }
}

}  // namespace
}  // namespace vantor::hostlib

// The WM_COPYDATA call block: read within its byte count, and the answer written within the
// caller's view.
#include <gtest/gtest.h>

#include <string>

#include "player/call_block.h"

namespace vantor {
namespace {

// The bytes of a literal that holds zeros, without the literal's own terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's implicit terminator, so N - 1 keeps every embedded zero and drops
    // only that last one: "map\0" has N of 5 and gives the four bytes m, a, p and a zero.
    return std::string(text, N - 1);
}

std::optional<CCallRequest> Parse(const std::string& bytes) {
    return ParseCallBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(CallBlock, StringsUpToTheEmptyOne) {
    // Adjacent literals keep "\0" apart from the digits after it, because "\01" would be read as a
    // single octal escape; the double zero ends the arguments, so "ignored" is never read.
    auto r = Parse(Bytes("map\0add\0" "1\0" "2\0\0ignored\0"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mappingName, "map");
    EXPECT_EQ(r->function, "add");
    EXPECT_EQ(r->arguments, (std::vector<std::string>{"1", "2"}));

    auto none = Parse(Bytes("map\0f\0\0"));
    ASSERT_TRUE(none) << "a call without arguments";
    EXPECT_TRUE(none->arguments.empty());

    auto unnamedMapping = Parse(Bytes("\0f\0x\0\0"));
    ASSERT_TRUE(unnamedMapping) << "the mapping name may be empty";
    EXPECT_EQ(unnamedMapping->function, "f");

    // The closing empty string is optional: a block may end right after the last argument's own
    // terminator.
    auto noEndMarker = Parse(Bytes("map\0f\0x\0"));
    ASSERT_TRUE(noEndMarker);
    EXPECT_EQ(noEndMarker->arguments, std::vector<std::string>{"x"});
}

TEST(CallBlock, BadBlocksAreRefused) {
    EXPECT_FALSE(ParseCallBlock(nullptr, 0));
    EXPECT_FALSE(Parse(std::string()));
    EXPECT_FALSE(Parse(Bytes("map\0\0x\0\0"))) << "empty function name";
    EXPECT_FALSE(Parse(Bytes("map\0"))) << "no function name";
    // Passed without Bytes, so the three characters arrive with no zero byte at all.
    EXPECT_FALSE(Parse("map")) << "unterminated mapping name";
    EXPECT_FALSE(Parse(Bytes("map\0func"))) << "unterminated function name";
    EXPECT_FALSE(Parse(Bytes("map\0f\0arg"))) << "unterminated argument";
}

TEST(CallBlock, AnswerFitsTheProtocolAndTheView) {
    EXPECT_EQ(AnswerBytes("abc", 4096), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    // 65531 characters plus the terminator make 65532 bytes, the largest answer accepted; one more
    // character turns the answer into a lone zero.
    EXPECT_EQ(AnswerBytes(std::string(65531, 'x'), 70000).size(), 65532u) << "the longest answer";
    EXPECT_EQ(AnswerBytes(std::string(65532, 'x'), 70000), std::vector<uint8_t>{0}) << "too long for the protocol";
    // A 4096-byte view holds at most 4095 characters and the terminator, so 5000 characters become
    // a single zero.
    EXPECT_EQ(AnswerBytes(std::string(5000, 'x'), 4096), std::vector<uint8_t>{0}) << "too long for a one-page view";
    EXPECT_EQ(AnswerBytes("abc", 3), std::vector<uint8_t>{0}) << "the terminator must fit too";
    // With a zero-sized view even the lone terminator has no room, so the answer is empty.
    EXPECT_TRUE(AnswerBytes("abc", 0).empty()) << "no room at all: nothing is written";
}

}  // namespace
}  // namespace vantor

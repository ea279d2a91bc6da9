// The WM_COPYDATA call block: read within its byte count, and the answer written within the
// caller's view.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/net/call_block.h"

namespace vantor::hostlib {
namespace {

// The bytes of a literal that holds zeros, without the literal's own terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's own closing zero, so N - 1 keeps every embedded zero and drops just
    // that one. For example, "a\0b" gives three bytes.
    return std::string(text, N - 1);
}

// Passes the string's bytes and length, not a C string, so embedded zeros reach the parser.
std::optional<CCallRequest> Parse(const std::string& bytes) {
    return ParseCallBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(CallBlock, StringsUpToTheEmptyOne) {
    // The block is the mapping name, the function name, then the arguments, each ending in a zero
    // byte. An empty string ends the argument list, and nothing after it is read.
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

    // Running out of bytes right after a terminated argument is accepted as the end of the list,
    // just like an empty string.
    auto noEndMarker = Parse(Bytes("map\0f\0x\0"));
    ASSERT_TRUE(noEndMarker);
    EXPECT_EQ(noEndMarker->arguments, std::vector<std::string>{"x"});
}

TEST(CallBlock, BadBlocksAreRefused) {
    EXPECT_FALSE(ParseCallBlock(nullptr, 0));
    EXPECT_FALSE(Parse(std::string()));
    // An empty function name is refused, although an empty mapping name is accepted.
    EXPECT_FALSE(Parse(Bytes("map\0\0x\0\0"))) << "empty function name";
    EXPECT_FALSE(Parse(Bytes("map\0"))) << "no function name";
    // Passed as a plain C string, so the block holds no zero byte at all.
    EXPECT_FALSE(Parse("map")) << "unterminated mapping name";
    EXPECT_FALSE(Parse(Bytes("map\0func"))) << "unterminated function name";
    EXPECT_FALSE(Parse(Bytes("map\0f\0arg"))) << "unterminated argument";
}

TEST(CallBlock, AnswerFitsTheProtocolAndTheView) {
    EXPECT_EQ(AnswerBytes("abc", 4096), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    // 65531 characters plus the zero terminator make 65532 bytes, the longest accepted answer.
    // With one character more, only a lone terminator is returned.
    EXPECT_EQ(AnswerBytes(std::string(65531, 'x'), 70000).size(), 65532u) << "the longest answer";
    EXPECT_EQ(AnswerBytes(std::string(65532, 'x'), 70000), std::vector<uint8_t>{0}) << "too long for the protocol";
    EXPECT_EQ(AnswerBytes(std::string(5000, 'x'), 4096), std::vector<uint8_t>{0}) << "too long for a one-page view";
    // "abc" needs four bytes with its terminator, so a three-byte view gets the lone terminator
    // instead.
    EXPECT_EQ(AnswerBytes("abc", 3), std::vector<uint8_t>{0}) << "the terminator must fit too";
    EXPECT_TRUE(AnswerBytes("abc", 0).empty()) << "no room at all: nothing is written";
}

TEST(CallBlock, MadeBlocksReadBack) {
    CCallRequest request{"reply.1", "greet", {"a", "b c", "\xE9"}};
    std::vector<uint8_t> block = MakeCallBlock(request);
    // The final pair of zeros is the last argument's terminator followed by the empty string that
    // ends the list.
    EXPECT_EQ(std::string(block.begin(), block.end()), Bytes("reply.1\0greet\0a\0b c\0\xE9\0\0"));
    auto back = ParseCallBlock(block.data(), block.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mappingName, request.mappingName);
    EXPECT_EQ(back->function, request.function);
    EXPECT_EQ(back->arguments, request.arguments);
}

TEST(CallBlock, AnswersReadBackWithinTheViewAndTheCode) {
    const std::string view = Bytes("hello\0stale bytes");
    // The answer is cut at the first zero byte, at the view size, and at the length given by the
    // code, whichever comes first.
    auto read = [&](size_t size, long long code) {
        return ReadAnswer(reinterpret_cast<const uint8_t*>(view.data()), size, code);
    };
    EXPECT_EQ(read(view.size(), 5), "hello");
    EXPECT_EQ(read(view.size(), 40), "hello") << "never past the terminator";
    EXPECT_EQ(read(view.size(), 3), "hel") << "never more than the code says";
    EXPECT_EQ(read(2, 5), "he") << "never past the view";
    // A code of zero or below yields no text at all, not an empty string.
    EXPECT_FALSE(read(view.size(), 0)) << "an empty result";
    EXPECT_FALSE(read(view.size(), -1)) << "a refused call";
    const std::string empty = Bytes("\0hello");
    // The view starts with a zero byte, so nothing is read, whatever the code.
    EXPECT_FALSE(ReadAnswer(reinterpret_cast<const uint8_t*>(empty.data()), empty.size(), 70000))
        << "an answer too long for the protocol leaves an empty text";
    EXPECT_FALSE(ReadAnswer(nullptr, 0, 5));
}

}  // namespace
}  // namespace vantor::hostlib

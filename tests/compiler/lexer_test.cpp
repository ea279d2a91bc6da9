// Lexer: tokens, literals, escapes, comments, line counting and lexical diagnostics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compiler_internal.h"
#include "test_util.h"

namespace nerva {
namespace {

// Tokens of a source as text: printable token names, with literal values after a colon.
std::string Tokens(const std::string& source, std::string* messages = nullptr, uint32_t warnFlags = 0) {
    // Each call builds its own compiler reading the given text, with diagnostics going to memory;
    // the line-terminator warning is on for any nonzero warnFlags.
    CScriptCompiler c;
    c.source = CScriptStream::Open(source, kStreamReadText);
    c.messages = CScriptStream::Open({}, kStreamWriteMemory);
    c.warnLineTerminators = warnFlags != 0;
    std::string out;
    try {
        for (;;) {
            // Each token becomes name[:value]@line, with lines counted from 0, until end of input.
            CScriptToken t = NextToken(c);
            if (!out.empty()) out += ' ';
            out += TokenName(t.code);
            if (t.code == kTokInteger) out += ":" + std::to_string(t.integer);
            if (t.code == kTokFloat) {
                char text[40];
                // %g keeps six significant digits, which is why 9223372036854775808 prints as
                // 9.22337e+18.
                std::snprintf(text, sizeof text, ":%g", t.number);
                out += text;
            }
            if (t.code == kTokString || t.code == kTokIdentifier) out += ":" + std::string(t.text.view());
            out += "@" + std::to_string(t.line);
            if (t.code == kTokEnd) break;
        }
    } catch (const CCompileAbort&) {
        out += " !";
    }
    if (messages) {
        // Messages are copied even after an abort, so diagnostics from the failing token are kept.
        const auto& b = c.messages->buffer();
        *messages = std::string(b.begin(), b.end());
    }
    return out;
}

// Worked cases: 0xFFFFFFFFFFFFFFFF wraps to -1, 2^63 no longer fits and becomes a number, 08
// splits into 0 and 8, a bare 0x is 0, 1.5.3 splits at the second dot, and #'\xE9' gives -23
// because the byte is taken as signed.
TEST(Lexer, TokenTable) {
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"", "end of input@0"},
        {"a<<=b", "identifier:a@0 <<=@0 identifier:b@0 end of input@0"},
        {"a>>>=b", "identifier:a@0 >>>=@0 identifier:b@0 end of input@0"},
        {"a===b !== c", "identifier:a@0 ===@0 identifier:b@0 !==@0 identifier:c@0 end of input@0"},
        {"<= >= == != && || ++ -- *= /= %= += -= &= ^= |= << >> >>> >>=",
         "<=@0 >=@0 ==@0 !=@0 &&@0 ||@0 ++@0 --@0 *=@0 /=@0 %=@0 +=@0 -=@0 &=@0 ^=@0 |=@0 <<@0 >>@0 >>>@0 >>=@0 end of input@0"},
        {"0x1F 017 08 0x", "integer:31@0 integer:15@0 integer:0@0 integer:8@0 integer:0@0 end of input@0"},
        {"0xFFFFFFFFFFFFFFFF", "integer:-1@0 end of input@0"},
        {"9223372036854775807 9223372036854775808", "integer:9223372036854775807@0 number:9.22337e+18@0 end of input@0"},
        {"1. 1e5 .5 1.5.3 0.25", "number:1@0 number:100000@0 number:0.5@0 number:1.5@0 number:0.3@0 number:0.25@0 end of input@0"},
        {"break undefined instanceof while class", "break@0 undefined@0 identifier:instanceof@0 while@0 class@0 end of input@0"},
        {"$_a1 _ @ #", "identifier:$_a1@0 identifier:_@0 @@0 #@0 end of input@0"},
        {"#'\\n' #'A' #'\xE9'", "integer:10@0 integer:65@0 integer:-23@0 end of input@0"},
        {"a /* x\n y */ b // c\n d #! e\n f", "identifier:a@0 identifier:b@1 identifier:d@2 identifier:f@3 end of input@3"},
        {"/*/ still comment */ x", "identifier:x@0 end of input@0"},
        {"x /* open to the end\n", "identifier:x@0 end of input@1"},
        {"a\r\nb", "identifier:a@0 identifier:b@1 end of input@1"},
        {"\xC3", "byte -61@0 end of input@0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.source), c.tokens) << c.source;
}

// Octal escapes give \101 and \0101 both as 'A'; 'it''s' yields only "it" because the token ends
// at the second quote, and a backslash before a newline joins the lines.
TEST(Lexer, StringEscapes) {
    struct Case {
        const char* source;
        std::string text;
    } cases[] = {
        {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
        {R"("\\\?\'\"")", "\\?'\""},
        {R"("\x41\u0041\u2041")", "AAA"},
        {R"("\101\0101\7")", "AA\x07"},
        {R"('it''s')", "it"},
        {"\"a\\\nb\"", "ab"},
        {R"("")", ""},
    };
    for (const Case& c : cases) {
        CScriptCompiler comp;
        comp.source = CScriptStream::Open(c.source, kStreamReadText);
        comp.messages = CScriptStream::Open({}, kStreamWriteMemory);
        CScriptToken t = NextToken(comp);
        ASSERT_EQ(t.code, kTokString) << c.source;
        EXPECT_EQ(std::string(t.text.view()), c.text) << c.source;
    }
}

// The string keeps its length apart from its bytes, so an escaped zero byte does not cut off the
// text after it.
TEST(Lexer, NulInsideAStringEscapeKeepsTheRest) {
    CScriptCompiler comp;
    comp.source = CScriptStream::Open(R"("a\0b")", kStreamReadText);
    comp.messages = CScriptStream::Open({}, kStreamWriteMemory);
    CScriptToken t = NextToken(comp);
    EXPECT_EQ(std::string(t.text.view()), std::string("a\0b", 3));
}

// Every diagnostic names its 0-based line and ends with CR LF; the two unknown escapes each give
// their own warning.
TEST(Lexer, Diagnostics) {
    struct Case {
        const char* source;
        const char* messages;
    } cases[] = {
        {"1e", "error: line 0: invalid exponent part in a decimal literal\r\n"},
        {"\n1e+;", "error: line 1: invalid exponent part in a decimal literal\r\n"},
        {"'abc", "error: line 0: unterminated string constant\r\n"},
        {"x\n'abc\n\n", "error: line 1: unterminated string constant\r\n"},
        {"\"\\x4G\"", "error: line 0: illegal character '\\x4G'\r\n"},
        {"\"\\u12G4\"", "error: line 0: illegal unicode character '\\u12G4'\r\n"},
        {"\"\\x4", "error: line 0: unterminated string constant\r\n"},
        {"\n\"abc\\", "error: line 1: unterminated string constant\r\n"},
        {"\"\\8\\q\"", "warning: line 0: unknown escape sequence '\\8'\r\nwarning: line 0: unknown escape sequence '\\q'\r\n"},
        {"#'ab'", "error: line 0: illegal character\r\n"},
        {"#'", "error: line 0: illegal character\r\n"},
        {"x = /abc", "error: line 0: unterminated regular expression constant\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::Messages(c.source), c.messages) << c.source;
}

TEST(Lexer, LineFeedInStringWarnsOnceWithTheOption) {
    std::string messages;
    EXPECT_EQ(Tokens("'a\nb\nc' x", &messages, 1), "string:a\nb\nc@0 identifier:x@2 end of input@2");
    EXPECT_EQ(messages, "warning: line 1: ECMAScript don't allow line terminators in string constants\r\n");
    Tokens("'a\nb'", &messages, 0);
    EXPECT_EQ(messages, "");
}

// The reader starts just after the opening slash; the cases agree with g=1, i=2, m=4 joined by OR,
// so a repeated m still gives 5.
TEST(Lexer, RegularExpressionBodies) {
    struct Case {
        const char* source;
        std::string pattern;
        int flags;
    } cases[] = {
        {"a\\/b/gi", "a\\/b", 3},
        {"\\\\/mgm", "\\\\", 5},
        {"\\x41\\u0042\\0101\\n\\t/", "ABA\n\t", 0},
        {"\\cA\\d/", "\\cA\\d", 0},
        {"a\\\nb/ x", "ab", 0},
    };
    for (const Case& c : cases) {
        CScriptCompiler comp;
        comp.source = CScriptStream::Open(c.source, kStreamReadText);
        comp.messages = CScriptStream::Open({}, kStreamWriteMemory);
        CText pattern;
        int flags = ReadRegExpLiteral(comp, 0, pattern);
        EXPECT_EQ(std::string(pattern.view()), c.pattern) << c.source;
        EXPECT_EQ(flags, c.flags) << c.source;
    }
}

}  // namespace
}  // namespace nerva

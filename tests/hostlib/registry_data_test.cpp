// The portable rules under RegKey and RegValue: key paths with their roots, the access masks
// of create, and RegValue data between script values and registry bytes.
#include <gtest/gtest.h>

#include "hostlib/registry/key_path.h"
#include "hostlib/registry/value_data.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {
namespace {

using namespace nerva;

// A root is one of the short names, in any case, and counts only when a backslash follows it; the
// possibly empty rest is the subkey. A bare or long root name, or one later in the path, gives no
// root and leaves the whole path as the subkey.
TEST(KeyPath, RootsAreNamedBeforeTheFirstBackslash) {
    struct Case { std::u16string_view path; RegistryRoot root; std::u16string_view subKey; } cases[] = {
        {u"HKCU\\Software\\Title", RegistryRoot::CurrentUser, u"Software\\Title"},
        {u"hklm\\System", RegistryRoot::LocalMachine, u"System"},
        {u"HkU\\", RegistryRoot::Users, u""},
        {u"HKCR\\.txt", RegistryRoot::ClassesRoot, u".txt"},
        {u"HKCC\\x", RegistryRoot::CurrentConfig, u"x"},
        {u"HKPD\\x", RegistryRoot::PerformanceData, u"x"},
        {u"HKDD\\x", RegistryRoot::DynData, u"x"},
        {u"HKCU", RegistryRoot::None, u"HKCU"},  // a bare root name is no root
        {u"HKEY_CURRENT_USER\\Software", RegistryRoot::None, u"HKEY_CURRENT_USER\\Software"},
        {u"Software\\HKCU\\x", RegistryRoot::None, u"Software\\HKCU\\x"},
        {u"", RegistryRoot::None, u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        KeyPath split = SplitKeyPath(cases[i].path);
        EXPECT_EQ(split.root, cases[i].root) << "case " << i;
        EXPECT_EQ(split.subKey, cases[i].subKey) << "case " << i;
    }
}

TEST(KeyPath, AccessMasksByIndex) {
    const uint32_t expected[] = {983103, 32, 4, 8, 131097, 16, 1, 131097, 2, 131078};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(AccessMaskOfIndex(i), expected[i]) << i;
    // Indices 0 to 9 each have a mask of their own. Any index outside that range, even 2^40, gets
    // the mask of index 0.
    for (int64_t outside : {int64_t(-1), int64_t(10), int64_t(1) << 40}) EXPECT_EQ(AccessMaskOfIndex(outside), 983103u) << outside;
}

class ValueData : public ::testing::Test {
protected:
    // Each test gets a fresh engine, destroyed after it, for the strings and arrays the
    // conversions create.
    void SetUp() override { engine = CreateEngine(kDefaultStackSize, nullptr, 0); }
    void TearDown() override { DestroyEngine(engine); }
    CScriptValue Text(std::u16string_view s) { return NewString(*engine, s); }
    // Renders a converted value as text: undefined by name, an array as its elements joined by
    // commas inside brackets, and anything else through ToString.
    std::string Shown(uint32_t type, const std::string& bytes) {
        CScriptValue v = DataToScript(*engine, type, bytes);
        if (v.tag == TagUndefined) return "undefined";
        if (v.tag == TagArray) {
            std::string out = "[";
            ForEachElement(v.a, [&](uint64_t i, CScriptValue& e) { out += (i ? "," : "") + ToNarrow(e); });
            return out + "]";
        }
        return ToNarrow(ToString(*engine, v));
    }
    CScriptEngine* engine = nullptr;
};

TEST_F(ValueData, WritingStoresBytesByKindAndType) {
    CScriptValue list = NewArrayValue(*engine, 0);
    PutElement(*engine, list.a, 0, Text(u"ab"));
    PutElement(*engine, list.a, 1, MakeInt(0x01020304));
    PutElement(*engine, list.a, 2, MakeNull());
    // The length is set after the elements so the list holds all three entries, with the null
    // last.
    list.a->length = 3;
    using namespace std::string_literals;
    // A number writes its low 32 bits little-endian whether the type is dword or string, so
    // 0x100000041 gives 41 00 00 00; a float written as binary gives its 8 double bytes. A string
    // is UTF-16 without a terminator for string types and narrow bytes for binary. In a list, each
    // string gets its NUL, the number its 4 bytes and null nothing. A lone bool or null gives no
    // bytes.
    struct Case { uint32_t type; CScriptValue value; std::optional<std::string> bytes; } cases[] = {
        {kRegDword, MakeInt(-1), "\xff\xff\xff\xff"s},
        {kRegString, MakeInt(0x100000041), "A\0\0\0"s},
        {kRegBinary, MakeFloat(1.0), "\0\0\0\0\0\0\xf0\x3f"s},
        {kRegBinary, Text(u"ab"), "ab"s},
        {kRegString, Text(u"ab"), "a\0b\0"s},
        {kRegString, Text(u"\u03a9"), "\xa9\x03"s},
        {kRegMultiString, list, "a\0b\0\0\0\x04\x03\x02\x01"s},
        {kRegBinary, list, "ab\0\x04\x03\x02\x01"s},
        {kRegString, MakeBool(true), std::nullopt},
        {kRegString, MakeNull(), std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DataFromScript(*engine, cases[i].type, cases[i].value), cases[i].bytes) << "case " << i;
}

TEST_F(ValueData, ReadingFollowsTheType) {
    using namespace std::string_literals;
    // A dword reads as unsigned, the big-endian form as signed, and fewer than 4 bytes as
    // undefined. A multi-string ends at its first empty string or at the end of the data. Empty
    // multi-string data, type 9 and kRegNone give undefined.
    struct Case { uint32_t type; std::string bytes; std::string shown; } cases[] = {
        {kRegDword, "\xff\xff\xff\xff"s, "4294967295"},
        {kRegDwordBigEndian, "\xff\xff\xff\xff"s, "-1"},
        {kRegDword, "\x01\x02\x03"s, "undefined"},  // shorter than 4 bytes
        {kRegString, "h\0i\0\0\0x\0"s, "hi"},
        {kRegExpandString, "h\0i\0"s, "hi"},       // no terminator: stops at the end of the data
        {kRegString, "h\0i"s, "h"},                // an odd byte is not half a character
        {kRegBinary, "a\0b"s, "a\0b"s},           // all bytes as ANSI text, NULs included
        {kRegMultiString, "a\0\0\0b\0\0\0\0\0"s, "[a,b]"},
        {kRegMultiString, "a\0\0\0\0\0b\0\0\0"s, "[a]"},  // the empty string ends the list
        {kRegMultiString, "a\0b\0c\0"s, "[abc]"},    // unterminated: ends with the data
        {kRegMultiString, ""s, "undefined"},
        {9, "abc"s, "undefined"},
        {kRegNone, ""s, "undefined"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Shown(cases[i].type, cases[i].bytes), cases[i].shown) << "case " << i;
}

TEST_F(ValueData, StringsReachTheRegistryWithTheirTerminators) {
    using namespace std::string_literals;
    // String types get a 2-byte NUL unless their data already ends in one. A multi-string needs
    // two, so empty data becomes four zero bytes. Binary and dword data pass through unchanged.
    struct Case { uint32_t type; std::string bytes; std::string sent; } cases[] = {
        {kRegString, "a\0"s, "a\0\0\0"s},
        {kRegString, "a\0\0\0"s, "a\0\0\0"s},
        {kRegExpandString, ""s, "\0\0"s},
        {kRegMultiString, "a\0\0\0"s, "a\0\0\0\0\0"s},
        {kRegMultiString, "a\0\0\0\0\0"s, "a\0\0\0\0\0"s},
        {kRegMultiString, ""s, "\0\0\0\0"s},
        {kRegBinary, "a"s, "a"s},
        {kRegDword, "\1\0\0\0"s, "\1\0\0\0"s},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(TerminatedForRegistry(cases[i].type, cases[i].bytes), cases[i].sent) << "case " << i;
}

}  // namespace
}  // namespace vantor::hostlib

/*
 * Checks how type names from scripts parse into parameter types. Each name sets whether the value
 * goes by pointer, a base type and its x64 size; callback names also carry a result and a
 * parameter list, and buffer types are bounded in size. Case and surrounding spaces are ignored,
 * and a name that does not parse gives an empty optional.
 */
#include "hostlib/dll/param_type.h"

#include <gtest/gtest.h>

namespace vantor::hostlib {
namespace {

struct NameCase {
    const char* name;
    bool byPointer;
    BaseType base;
    uint32_t size;
};

// 'void*' is a plain 8-byte Pointer, while string and widestring are by-pointer Char and Short;
// long is 4 bytes.
TEST(ParamTypeNames, NamesGiveTheirX64Types) {
    const NameCase cases[] = {
        {"void", false, BaseType::Void, 0},       {"VOID*", false, BaseType::Pointer, 8},
        {"char", false, BaseType::Char, 1},       {"String", true, BaseType::Char, 1},
        {" byte* ", true, BaseType::Byte, 1},     {"widestring", true, BaseType::Short, 2},
        {"ushort", false, BaseType::UShort, 2},   {"long", false, BaseType::Long, 4},
        {"ulong*", true, BaseType::ULong, 4},     {"longlong", false, BaseType::LongLong, 8},
        {"float*", true, BaseType::Float, 4},     {"double", false, BaseType::Double, 8},
    };
    for (const NameCase& c : cases) {
        std::optional<ParamType> t = ParseTypeName(c.name);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->byPointer, c.byPointer) << c.name;
        EXPECT_EQ(t->base, c.base) << c.name;
        EXPECT_EQ(t->size, c.size) << c.name;
    }
    for (const char* bad : {"", "int", "long**", "char *x", "callback", "callback:"}) EXPECT_FALSE(ParseTypeName(bad)) << bad;
}

// Spaces inside the list are allowed and '()' gives no parameters. 'void' as a parameter, empty
// entries, nesting, trailing text and an overlong list are refused.
TEST(ParamTypeNames, CallbackSignatures) {
    std::optional<ParamType> t = ParseTypeName("Callback:long(void*, double ,long*)");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->base, BaseType::Callback);
    EXPECT_EQ(t->callback->result.base, BaseType::Long);
    ASSERT_EQ(t->callback->params.size(), 3u);
    EXPECT_EQ(t->callback->params[1].base, BaseType::Double);
    EXPECT_TRUE(t->callback->params[2].byPointer);

    std::optional<ParamType> none = ParseTypeName("callback:void()");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->callback->params.empty());

    for (const char* bad : {"callback:long(void)", "callback:long(long,)", "callback:long(long", "callback:(long)",
                            "callback:long(callback:long())", "callback:long(long) x", "callback:long(,long)",
                            "callback:long(long,long,long,long,long,long,long,long,long,long,long,long,long,long,long,long,long)"})
        EXPECT_FALSE(ParseTypeName(bad)) << bad;
}

// Sizes from 1 to kMaxBufferSize are accepted; any nonzero second argument makes the buffer go by
// pointer.
TEST(ParamTypeBuffers, SizesAreCapped) {
    EXPECT_TRUE(BufferType(1, 0));
    EXPECT_TRUE(BufferType(kMaxBufferSize, 1));
    for (int64_t size : {int64_t(0), int64_t(-4), int64_t(kMaxBufferSize) + 1, int64_t(1) << 40})
        EXPECT_FALSE(BufferType(size, 0)) << size;
    EXPECT_TRUE(BufferType(12, 7)->byPointer);
}

}  // namespace
}  // namespace vantor::hostlib

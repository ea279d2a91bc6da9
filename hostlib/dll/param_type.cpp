/*
 * Turns script type names and DllParam sizes into ParamType values. ParseTypeName lowercases and
 * trims a name, then either hands the text after "callback:" to ParseCallback or looks the name up
 * in kNamedTypes. ParseCallback calls ParseTypeName again for the result and for each parameter,
 * and keeps them in a shared CallbackSignature. Sizes come from ScalarWidth, so a pointer type's
 * size is that of the value it points to.
 */
#include "hostlib/dll/param_type.h"

#include <cctype>
#include <string>

namespace vantor::hostlib {

namespace {

struct NamedType {
    const char* name;
    bool byPointer;
    BaseType base;
};

// "void*" is a by-value Pointer, while "char*" and the other starred names point to their element
// base; "string" and "widestring" are aliases of char* and short*.
constexpr NamedType kNamedTypes[] = {
    {"void", false, BaseType::Void},      {"void*", false, BaseType::Pointer},  {"char", false, BaseType::Char},
    {"char*", true, BaseType::Char},      {"string", true, BaseType::Char},     {"byte", false, BaseType::Byte},
    {"byte*", true, BaseType::Byte},      {"short", false, BaseType::Short},    {"short*", true, BaseType::Short},
    {"widestring", true, BaseType::Short}, {"ushort", false, BaseType::UShort}, {"ushort*", true, BaseType::UShort},
    {"long", false, BaseType::Long},      {"long*", true, BaseType::Long},      {"ulong", false, BaseType::ULong},
    {"ulong*", true, BaseType::ULong},    {"longlong", false, BaseType::LongLong},
    {"longlong*", true, BaseType::LongLong}, {"float", false, BaseType::Float}, {"float*", true, BaseType::Float},
    {"double", false, BaseType::Double},  {"double*", true, BaseType::Double},
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "callback:RET(ARG,ARG,...)": every part a plain type name, void only as the result.
std::optional<ParamType> ParseCallback(std::string_view text) {
    // The opening parenthesis is the first one and the closing one must be the last character; for
    // example "long(char*,double)" passes.
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string_view::npos || close != text.size() - 1 || close < open) return std::nullopt;
    auto signature = std::make_shared<CallbackSignature>();
    std::optional<ParamType> result = ParseTypeName(text.substr(0, open));
    // The result may be void but not a callback.
    if (!result || result->base == BaseType::Callback) return std::nullopt;
    signature->result = *result;
    std::string_view list = Trimmed(text.substr(open + 1, close - open - 1));
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::optional<ParamType> param = ParseTypeName(list.substr(0, comma));
        // Parameters cannot be void or callbacks; a 17th parameter fails.
        if (!param || param->base == BaseType::Void || param->base == BaseType::Callback ||
            signature->params.size() == kMaxCallbackParams)
            return std::nullopt;
        signature->params.push_back(*param);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
        if (Trimmed(list).empty()) return std::nullopt;  // a trailing comma names no type
    }
    ParamType type;
    type.base = BaseType::Callback;
    // A callback is passed as an 8-byte function pointer.
    type.size = 8;
    type.callback = std::move(signature);
    return type;
}

}  // namespace

// Any base not listed, including LongLong, Double, Pointer, Buffer and Callback, is 8 bytes wide.
uint32_t ScalarWidth(BaseType base) {
    switch (base) {
        case BaseType::Void: return 0;
        case BaseType::Char: case BaseType::Byte: return 1;
        case BaseType::Short: case BaseType::UShort: return 2;
        case BaseType::Long: case BaseType::ULong: case BaseType::Float: return 4;
        default: return 8;
    }
}

std::optional<ParamType> ParseTypeName(std::string_view name) {
    std::string key = Lower(Trimmed(name));
    // rfind with position 0 only tests for the prefix; the key is already lower-case.
    if (key.rfind("callback:", 0) == 0) return ParseCallback(std::string_view(key).substr(9));
    for (const NamedType& t : kNamedTypes) {
        if (key != t.name) continue;
        ParamType type;
        type.byPointer = t.byPointer;
        type.base = t.base;
        type.size = ScalarWidth(t.base);
        return type;
    }
    return std::nullopt;
}

std::optional<ParamType> BufferType(int64_t size, int64_t byPointer) {
    // Any nonzero byPointer means by address.
    if (size <= 0 || size > kMaxBufferSize) return std::nullopt;
    ParamType type;
    type.byPointer = byPointer != 0;
    type.base = BaseType::Buffer;
    type.size = uint32_t(size);
    return type;
}

}  // namespace vantor::hostlib

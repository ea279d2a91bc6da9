// Types of the values a native function takes and returns, as scripts name them when they
// register the function ("long", "char*", "double", ...), as DllParam objects describe
// buffers, and as "callback:RET(ARG,...)" names a function pointer that calls a script
// function with the given signature.
//
// Widths are those of the Windows x64 data model: long and ulong are 4 bytes, pointers 8.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vantor::hostlib {

enum class BaseType : uint32_t {
    Void = 0,
    Char = 1,
    Byte = 2,
    Short = 3,
    UShort = 4,
    Long = 5,
    ULong = 6,
    LongLong = 7,
    Float = 8,
    Double = 9,
    Pointer = 10,
    Buffer = 11,
    Callback = 12,
};

struct CallbackSignature;

struct ParamType {
    bool byPointer = false;
    BaseType base = BaseType::Void;
    uint32_t size = 0;  // bytes of the value itself (of the pointed-to value when byPointer)
    std::shared_ptr<const CallbackSignature> callback;  // for BaseType::Callback
};

struct CallbackSignature {
    ParamType result;
    std::vector<ParamType> params;
};

// Buffers scripts describe (DllParam sizes) are capped: a larger size is refused.
constexpr uint32_t kMaxBufferSize = 1u << 24;
// A callback takes at most this many parameters.
constexpr size_t kMaxCallbackParams = 16;

// The type a name gives (any case, blanks around it ignored); null for names that are no
// type. "void" gives the void type, which only a return type may be.
std::optional<ParamType> ParseTypeName(std::string_view name);

// A DllParam: a buffer of size bytes, passed by address or by value; null when the size is 0
// or above the cap.
std::optional<ParamType> BufferType(int64_t size, int64_t byPointer);

// The width of a value of the base type as a by-value argument slot holds it.
uint32_t ScalarWidth(BaseType base);

}  // namespace vantor::hostlib

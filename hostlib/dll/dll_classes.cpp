// Dll, DllParam and the class of registered functions. Registration loads the library once
// for all functions taken from it; the function record holds the library, and the library
// is unloaded when the last record is released.
#include "hostlib/dll/dll_classes.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "hostlib/common/byte_buffer.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/dll/native_function.h"
#include "hostlib/dll/system_library.h"
#include "port/code_page.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Names in enum order; they also become the member names at registration.
#define DLL_METHODS(X) \
    X(registerFunction) X(unregisterFunction) X(getPointerValue) X(getPointerStringValue) X(getPointerWideStringValue)

enum Member {
#define AS_ENUM(name) k_##name,
    DLL_METHODS(AS_ENUM)
#undef AS_ENUM
};

// Reads at script-given addresses are capped: a byte copy at 64 MiB, a text at 16 Mi units.
constexpr int64_t kMaxPointerRead = int64_t(1) << 26;
constexpr size_t kMaxPointerText = size_t(1) << 24;
// Text reads go one page at a time, so no single read crosses into the next page.
constexpr uintptr_t kPage = 4096;

// The Dll class keeps the classes its members make and take.
struct DllClassData : std::vector<uint32_t> {
    // The class whose values registerFunction accepts as types, and the class given to each
    // registered function.
    CScriptClass* paramClass = nullptr;
    CScriptClass* functionClass = nullptr;
};

void FreeDllClassData(void* data) { delete static_cast<DllClassData*>(data); }

// ---- registration ----

std::optional<ParamType> TypeArgument(const CScriptValue& v, const DllClassData& classes) {
    // A type name string is parsed from its ANSI form and a DllParam gives its stored type;
    // anything else, including a DllParam without data, is rejected.
    if (IsString(v)) return ParseTypeName(WideToAnsi(View(v)));
    if (v.tag == TagHost && v.h->cls == classes.paramClass && v.h->data) return *static_cast<ParamType*>(v.h->data);
    return std::nullopt;
}

// A missing argument passes; a present one must be a string.
bool IsOptionalText(const CArgBlock& args, int i) { return i >= args.Count() || IsString(args[i]); }

// Library and symbol names must be non-empty strings without zero units.
bool IsCleanText(const CScriptValue& v) {
    return IsString(v) && v.s->length > 0 && View(v).find(u'\0') == std::u16string_view::npos;
}

// Variadic arguments travel promoted, as C promotes them: small integers as int, float as
// double.
ParamType Promoted(ParamType t) {
    if (t.byPointer) return t;
    if (t.base == BaseType::Float) t.base = BaseType::Double, t.size = 8;
    if (t.base == BaseType::Char || t.base == BaseType::Short) t.base = BaseType::Long, t.size = 4;
    if (t.base == BaseType::Byte || t.base == BaseType::UShort) t.base = BaseType::ULong, t.size = 4;
    return t;
}

// Pointers and non-buffer types always fit; a buffer passed by value may be at most
// kMaxByValueBuffer bytes.
bool FitsByValue(const ParamType& t) { return t.byPointer || t.base != BaseType::Buffer || t.size <= kMaxByValueBuffer; }

// The signature from the fifth argument on: the result type, then the parameters, "..."
// marking where the variadic ones begin.
bool ReadSignature(const CArgBlock& args, const DllClassData& classes, NativeFunction& f) {
    // Without a fifth argument the result type keeps NativeFunction's default; a callback cannot
    // be a result.
    if (args.Count() > 4) {
        std::optional<ParamType> result = TypeArgument(args[4], classes);
        if (!result || result->base == BaseType::Callback || !FitsByValue(*result)) return false;
        f.result = *result;
    }
    for (int i = 5; i < args.Count(); ++i) {
        // Only one "..." is allowed, and fixedCount counts the parameters before it: "long",
        // "...", "float" gives parameters long and double with fixedCount 1.
        if (IsString(args[i]) && View(args[i]) == u"...") {
            if (f.variadic) return false;
            f.variadic = true;
            f.fixedCount = f.params.size();
            continue;
        }
        std::optional<ParamType> param = TypeArgument(args[i], classes);
        // Void is accepted only as the result type.
        if (!param || param->base == BaseType::Void || !FitsByValue(*param)) return false;
        f.params.push_back(f.variadic ? Promoted(*param) : *param);
    }
    // Without "..." every parameter is fixed.
    if (!f.variadic) f.fixedCount = f.params.size();
    return true;
}

// Arguments are library, symbol, optional alias, optional convention, then the signature; on any
// rejection the unique_ptr frees the partly built record and any library it holds.
bool RegisterFunction(CScriptEngine& e, const CArgBlock& args, const DllClassData& classes) {
    if (!IsCleanText(args[0]) || !IsCleanText(args[1]) || !IsOptionalText(args, 2) || !IsOptionalText(args, 3))
        return false;
    auto f = std::make_unique<NativeFunction>();
    // Both conventions of the old 32-bit contract name the platform's one convention, so
    // args[3] ("stdcall" or "cdecl") changes nothing.
    if (!ReadSignature(args, classes, *f)) return false;
    std::string error;
    f->target = LoadExport(std::u16string(View(args[0])), WideToAnsi(View(args[1])), &error);
    if (!f->target.module) {
        // The loader's reason becomes the engine message.
        SetMessage(e, error);
        return false;
    }
    if (!PrepareNativeFunction(*f)) return false;
    std::u16string_view alias = View(args[2]);
    // An empty or zero-containing alias falls back to the symbol name, and the function is stored
    // as that global, replacing whatever it held.
    std::u16string name(alias.empty() || alias.find(u'\0') != std::u16string_view::npos ? View(args[1]) : alias);
    DefineHostValue(e, &GlobalSlot(e, Intern(e, WideToAnsi(name))), classes.functionClass, f.release());
    return true;
}

void UnregisterFunction(CScriptEngine& e, const CScriptValue& name, const DllClassData& classes) {
    if (!IsCleanText(name)) return;
    // FindAtom creates no atom, so an unknown name changes nothing.
    int32_t atom = FindAtom(e, WideToAnsi(View(name)));
    if (atom < 0) return;
    CScriptValue& global = GlobalSlot(e, uint32_t(atom));
    // Only a global holding a registered function is cleared; the record, and possibly its
    // library, goes when the engine releases that value.
    if (global.tag == TagHost && global.h->cls == classes.functionClass) global = MakeUndefined();
}

// ---- memory at script-given addresses ----

bool AddressArgument(const CScriptValue& v, uintptr_t& address) {
    // Only integers are taken as addresses, and zero is rejected.
    if (!IsInteger(v) || v.i == 0) return false;
    address = uintptr_t(v.i);
    return true;
}

CScriptValue PointerBytes(CScriptEngine& e, const CArgBlock& args) {
    uintptr_t address;
    // The count must lie from 0 to 64 MiB; zero gives an empty buffer without reading, and a
    // failed read gives null, never part of the bytes.
    if (!AddressArgument(args[0], address) || !IsInteger(args[1]) || args[1].i < 0 || args[1].i > kMaxPointerRead)
        return MakeNull();
    std::vector<uint8_t> bytes(size_t(args[1].i));
    if (!bytes.empty() && !ReadOwnMemory(address, bytes.data(), bytes.size())) return MakeNull();
    return MakeByteBuffer(e, bytes);
}

// Reads units of the given width up to the first zero one, a page at a time so that a text
// ending just before unreadable memory is still read; null when the text reaches memory that
// cannot be read or exceeds the cap.
template <typename Unit>
std::optional<std::basic_string<Unit>> TerminatedText(uintptr_t address) {
    std::basic_string<Unit> text;
    uint8_t page[kPage];
    while (text.size() < kMaxPointerText) {
        // Reads up to the end of the current page: from an address ending in 0xFF0 that is 16
        // bytes, eight 16-bit units.
        size_t chunk = kPage - (address % kPage);
        if (!ReadOwnMemory(address, page, chunk)) return std::nullopt;
        size_t units = chunk / sizeof(Unit);
        for (size_t k = 0; k < units; ++k) {
            Unit unit;
            std::memcpy(&unit, page + k * sizeof(Unit), sizeof(Unit));
            if (unit == 0) return text;
            text.push_back(unit);
        }
        // Only whole units advance the address.
        address += units * sizeof(Unit);
    }
    return std::nullopt;
}

CScriptValue PointerText(CScriptEngine& e, const CScriptValue& where, bool wide) {
    uintptr_t address;
    if (!AddressArgument(where, address)) return MakeNull();
    if (wide) {
        // Wide text must start at an even address.
        if (address % 2) return MakeNull();
        std::optional<std::u16string> text = TerminatedText<char16_t>(address);
        return text ? NewString(e, *text) : MakeNull();
    }
    std::optional<std::string> text = TerminatedText<char>(address);
    // Narrow text is read in the ANSI code page and widened.
    return text ? NewString(e, AnsiToWide(*text)) : MakeNull();
}

int DllMethod(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Dll]");
        return 1;
    }
    // classData is the DllClassData built by RegisterDllClasses, which also serves as the member
    // list.
    const auto& classes = *static_cast<const DllClassData*>(cls->classData);
    switch (MemberIndex(cls->classData, atom)) {
        case k_registerFunction: *result = MakeBool(RegisterFunction(e, args, classes)); return 1;
        // Returns undefined.
        case k_unregisterFunction: UnregisterFunction(e, args[0], classes); return 1;
        case k_getPointerValue: *result = PointerBytes(e, args); return 1;
        case k_getPointerStringValue: *result = PointerText(e, args[0], false); return 1;
        case k_getPointerWideStringValue: *result = PointerText(e, args[0], true); return 1;
        // Unknown atoms are left to the engine.
        default: return 0;
    }
}

// ---- DllParam ----

int ParamMethod(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[object DllParam]");
    return 1;
}

void ConstructParam(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    if (!IsInteger(args[0]) || !IsInteger(args[1])) return;
    // BufferType decides which integer pairs make a type; a refused pair, or a non-integer
    // argument, constructs null.
    std::optional<ParamType> type = BufferType(args[0].i, args[1].i);
    if (type) DefineHostValue(e, result, cls, new ParamType(*type));
}

// ---- registered functions ----

void CallFunction(CScriptEngine& e, CScriptClass*, void* data, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    // A value without a record yields undefined when called.
    if (data) *result = CallNativeFunction(e, *static_cast<NativeFunction*>(data), args);
}

int FunctionMethod(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[object DllFunction]");
    return 1;
}

void MarkFunction(CScriptEngine& e, CScriptClass*, void* data) {
    if (data) MarkNativeFunction(e, *static_cast<NativeFunction*>(data));
}

}  // namespace

void RegisterDllClasses(CScriptEngine& e) {
    CScriptClass* param = DefineHostClass(e, {}, {&ParamMethod, nullptr, &ConstructParam, &CallAsConstructor,
                                                  &ReleaseAs<ParamType>}, {"DllParam"});
    // The function class is given no names and no constructor; its values come only from
    // registerFunction and are used by calling them.
    CScriptClass* function = DefineHostClass(e, {}, {&FunctionMethod, nullptr, nullptr, &CallFunction,
                                                     &ReleaseAs<NativeFunction>}, {});
    function->onMark = &MarkFunction;
    CScriptClass* dll = DefineHostClass(e, {
#define AS_NAME(name) #name,
        DLL_METHODS(AS_NAME)
#undef AS_NAME
    }, {&DllMethod, nullptr, &ConstructDatalessInstance, nullptr, nullptr}, {"Dll"});
    auto* classes = new DllClassData;
    // The member list DefineHostClass built is copied into the vector base, and the original freed
    // through the class's own free function, so MemberIndex still finds the method names.
    static_cast<std::vector<uint32_t>&>(*classes) = *static_cast<std::vector<uint32_t>*>(dll->classData);
    dll->freeClassData(dll->classData);
    classes->paramClass = param;
    classes->functionClass = function;
    dll->classData = classes;
    dll->freeClassData = &FreeDllClassData;
}

}  // namespace vantor::hostlib

/*
 * Converts the parsed parameter types into libffi call descriptions, script values into per-call
 * byte slots, and the call's bytes back into script values. It also builds libffi closures that
 * let native code call script functions. PrepareNativeFunction must run before CallNativeFunction,
 * because the cif it fills points into the function's ffiParams and bufferTypes. A call builds a
 * CallFrame, runs MarshalArgument for each parameter, calls ffi_call, writes pointed-to buffers
 * back through WrittenBack, and converts the result with ResultValue. Callback parameters go
 * through ThunkFor, which caches thunks in f.thunks; RunCallback is their native entry, and
 * MarkNativeFunction keeps their script functions reachable.
 */
#include "hostlib/dll/native_function.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "hostlib/common/byte_buffer.h"
#include "port/code_page.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

// A native entry point that calls a script function.
struct CallbackThunk {
    // The engine that RunCallback calls the script function in.
    CScriptEngine* engine = nullptr;
    // Kept reachable only through MarkNativeFunction while the thunk lives.
    CScriptValue function{};
    // Shares the parsed signature, so the parameter list RunCallback reads stays alive as long as
    // the thunk.
    std::shared_ptr<const CallbackSignature> signature;
    ffi_cif cif{};
    // The cif points into this array, so the array must live as long as the closure can be called.
    std::vector<ffi_type*> ffiParams;
    ffi_closure* closure = nullptr;
    // Executable address that ffi_closure_alloc writes; this is the function pointer handed to
    // native code.
    void* code = nullptr;

    // Freeing the closure makes code invalid, so native code must not call it after the thunk is
    // destroyed.
    ~CallbackThunk() {
        if (closure) ffi_closure_free(closure);
    }
};

// Defined here, where CallbackThunk is complete, because destroying the map of
// unique_ptr<CallbackThunk> needs the full type.
NativeFunction::NativeFunction() = default;
NativeFunction::~NativeFunction() = default;

namespace {

// Long and ULong are 32-bit and LongLong 64-bit; any base not listed, such as Pointer or Callback,
// is described as a pointer.
ffi_type* ScalarFfiType(BaseType base) {
    switch (base) {
        case BaseType::Void: return &ffi_type_void;
        case BaseType::Char: return &ffi_type_sint8;
        case BaseType::Byte: return &ffi_type_uint8;
        case BaseType::Short: return &ffi_type_sint16;
        case BaseType::UShort: return &ffi_type_uint16;
        case BaseType::Long: return &ffi_type_sint32;
        case BaseType::ULong: return &ffi_type_uint32;
        case BaseType::LongLong: return &ffi_type_sint64;
        case BaseType::Float: return &ffi_type_float;
        case BaseType::Double: return &ffi_type_double;
        default: return &ffi_type_pointer;
    }
}

// The calling convention passes a structure by its size alone (1, 2, 4 or 8 bytes in a
// register, any other size by reference), so the description only has to give the size.
ffi_type* NewBufferType(NativeFunction& f, uint32_t size) {
    // Example: size 12 gives one uint64 element and then four uint8 elements; size 5 gives five
    // uint8 elements.
    auto buffer = std::make_unique<BufferFfiType>();
    if (size < 8) {
        buffer->elements.assign(size, &ffi_type_uint8);
    } else {
        buffer->elements.assign(size / 8, &ffi_type_uint64);
        buffer->elements.insert(buffer->elements.end(), size % 8, &ffi_type_uint8);
    }
    // libffi finds the end of a struct's element list by this null entry.
    buffer->elements.push_back(nullptr);
    buffer->type.type = FFI_TYPE_STRUCT;
    buffer->type.elements = buffer->elements.data();
    // Owned by f because f.cif refers to this type for every later call.
    f.bufferTypes.push_back(std::move(buffer));
    return &f.bufferTypes.back()->type;
}

ffi_type* FfiTypeOf(NativeFunction& f, const ParamType& t) {
    // A by-address argument is always a pointer, whatever it points to.
    if (t.byPointer) return &ffi_type_pointer;
    if (t.base == BaseType::Buffer) return NewBufferType(f, t.size);
    return ScalarFfiType(t.base);
}

// Bytes a by-value slot or a result needs: whole multiples of 8 (the description of a buffer
// of 9 to 15 bytes rounds it up), never less than one register.
size_t SlotBytes(uint32_t size) { return (size_t(size) + 15) & ~size_t(7); }

// ---- script values to native bytes ----

struct Number {
    // isFloat tells which of i or f holds the number.
    bool isFloat = false;
    int64_t i = 0;
    double f = 0;
};

// Unwraps one level: only an object's "value" property is read; false for non-objects or when the
// property lookup fails.
bool ObjectValue(CScriptEngine& e, const CScriptValue& v, CScriptValue& out) {
    if (v.tag != TagObject) return false;
    return GetProperty(e, v.o, Intern(e, "value"), out);
}

// The number a by-value slot takes from a primitive: booleans and integers as integers,
// floats and NaN as floats, a string as the code of its first character.
bool PrimitiveNumber(const CScriptValue& v, Number& n) {
    switch (v.tag) {
        case TagBoolean: case TagInteger: n.i = v.i; return true;
        case TagFloat: n.isFloat = true, n.f = v.f; return true;
        case TagNaN: n.isFloat = true, n.f = std::nan(""); return true;
        // An empty string gives 0; otherwise the value is the first UTF-16 unit.
        case TagString: n.i = v.s->length ? int64_t(v.s->chars[0]) : 0; return true;
        default: return false;
    }
}

// Float to integer as C truncates, but defined for every value: NaN gives 0, values beyond
// the range give its ends.
int64_t TruncatedInteger(double d) {
    // The clamps are needed because converting an out-of-range double to an integer is undefined
    // in C++; for example 1e19 gives INT64_MAX.
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return int64_t(d);
}

// Float and Double store their own bytes; every other base stores the integer little-endian in
// width bytes, truncating floats. Example: 300 with width 1 writes 0x2C.
void StoreNumber(BaseType base, uint32_t width, const Number& n, uint8_t* out) {
    if (base == BaseType::Float) {
        float f = n.isFloat ? float(n.f) : float(n.i);
        std::memcpy(out, &f, 4);
        return;
    }
    if (base == BaseType::Double) {
        double d = n.isFloat ? n.f : double(n.i);
        std::memcpy(out, &d, 8);
        return;
    }
    uint64_t bits = uint64_t(n.isFloat ? TruncatedInteger(n.f) : n.i);
    // Stops at 8 bytes, so bytes beyond the eighth keep whatever the caller put there.
    for (uint32_t k = 0; k < width && k < 8; ++k) out[k] = uint8_t(bits >> (8 * k));
}

// Storage for one argument during one call; the frame's value pointers point into it, so it must
// outlive ffi_call.
struct ArgSlot {
    alignas(16) uint8_t inlineBytes[16];
    std::vector<uint8_t> bytes;  // by-address buffers and large by-value buffers
    // For pointer-valued arguments libffi is given the address of this field, not the field's
    // value.
    void* pointer = nullptr;
    CScriptValue original{};  // what `value` held, for the write-back
    // Set only when the argument came through an object's "value" property.
    bool writeBack = false;
};

// The slots of one call: on the native stack for the usual few arguments, so that a call
// allocates nothing unless an argument needs a buffer.
class CallFrame {
public:
    // More than kInline arguments moves both arrays to heap vectors.
    explicit CallFrame(size_t count) : count_(count) {
        if (count > kInline) {
            moreSlots_.resize(count);
            moreValues_.resize(count);
            slots_ = moreSlots_.data();
            values_ = moreValues_.data();
            return;
        }
        // The slots are constructed in raw storage by placement new, so the destructor must
        // destroy them by hand.
        slots_ = reinterpret_cast<ArgSlot*>(inlineStorage_);
        for (size_t k = 0; k < count; ++k) new (&slots_[k]) ArgSlot;
        values_ = inlineValues_;
    }
    ~CallFrame() {
        // Heap slots are destroyed by their vector instead.
        if (count_ <= kInline)
            for (size_t k = 0; k < count_; ++k) slots_[k].~ArgSlot();
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // k must be below the count given to the constructor; nothing checks it.
    ArgSlot& Slot(size_t k) { return slots_[k]; }
    void*& Value(size_t k) { return values_[k]; }
    void** Values() { return values_; }

private:
    static constexpr size_t kInline = 6;
    size_t count_;
    alignas(ArgSlot) unsigned char inlineStorage_[kInline * sizeof(ArgSlot)];
    void* inlineValues_[kInline];
    std::vector<ArgSlot> moreSlots_;
    std::vector<void*> moreValues_;
    ArgSlot* slots_;
    void** values_;
};

CallbackThunk* ThunkFor(CScriptEngine& e, NativeFunction& f, const CScriptValue& function, const ParamType& type);

// On success, value holds the address libffi reads the argument from. unwrapped stops a second
// unwrap of an object's "value".
bool MarshalByValue(CScriptEngine& e, NativeFunction& f, const ParamType& t, const CScriptValue& v, ArgSlot& slot,
                    void*& value, bool unwrapped = false) {
    // A callback parameter accepts only a script function, passed as its thunk's code address.
    if (t.base == BaseType::Callback) {
        if (v.tag != TagFunction) return false;
        CallbackThunk* thunk = ThunkFor(e, f, v, t);
        if (!thunk) return false;
        slot.pointer = thunk->code;
        value = &slot.pointer;
        return true;
    }
    if (IsByteBuffer(v)) {
        std::span<const uint8_t> content = ByteBufferBytes(v);
        // Copied with a trailing zero so native code can read it as text; the pointer refers to
        // the slot's copy, not to the script's buffer.
        if (t.base == BaseType::Pointer) {
            slot.bytes.assign(content.begin(), content.end());
            slot.bytes.push_back(0);
            slot.pointer = slot.bytes.data();
            value = &slot.pointer;
            return true;
        }
        // A byte buffer fits only a pointer or a buffer parameter.
        if (t.base != BaseType::Buffer) return false;
        // Zero-filled to SlotBytes (24 for a 12-byte buffer); at most t.size bytes of content are
        // copied, and longer content is cut off.
        slot.bytes.assign(SlotBytes(t.size), 0);
        std::copy_n(content.begin(), std::min<size_t>(content.size(), t.size), slot.bytes.begin());
        value = slot.bytes.data();
        return true;
    }
    CScriptValue inner;
    // Retries once with the object's "value", marked unwrapped so it cannot recurse further.
    if (!unwrapped && ObjectValue(e, v, inner)) return MarshalByValue(e, f, t, inner, slot, value, true);
    Number n;
    if (!PrimitiveNumber(v, n)) return false;
    // A number in a by-value buffer fills its first min(size, 8) bytes as a little-endian integer;
    // the rest stay zero.
    if (t.base == BaseType::Buffer) {
        slot.bytes.assign(SlotBytes(t.size), 0);
        StoreNumber(t.base, std::min<uint32_t>(t.size, 8), n, slot.bytes.data());
        value = slot.bytes.data();
        return true;
    }
    if (t.base == BaseType::Pointer) {
        // The integer becomes the address itself.
        slot.pointer = reinterpret_cast<void*>(uintptr_t(n.isFloat ? TruncatedInteger(n.f) : n.i));
        value = &slot.pointer;
        return true;
    }
    StoreNumber(t.base, t.size, n, slot.inlineBytes);
    value = slot.inlineBytes;
    return true;
}

// 8- and 16-bit element types count as characters and get a terminator.
bool IsTextBase(BaseType base) {
    return base == BaseType::Char || base == BaseType::Byte || base == BaseType::Short || base == BaseType::UShort;
}
bool IsWideBase(BaseType base) { return base == BaseType::Short || base == BaseType::UShort; }

// The buffer behind a by-address argument. Texts and streams handed as text are always
// terminated; a buffer type gets its full size whatever the content.
bool FillAddressed(CScriptEngine& e, const ParamType& t, const CScriptValue& v, ArgSlot& slot, bool unwrapped) {
    // Fills slot.bytes with the pointee that the native function receives the address of.
    std::vector<uint8_t>& b = slot.bytes;
    if (IsByteBuffer(v)) {
        std::span<const uint8_t> content = ByteBufferBytes(v);
        if (t.base == BaseType::Buffer) {
            // A buffer type gets exactly t.size bytes: content is cut off or padded with zeros.
            b.assign(t.size, 0);
            std::copy_n(content.begin(), std::min<size_t>(content.size(), t.size), b.begin());
        } else {
            b.assign(content.begin(), content.end());
            // Example: a 3-byte buffer for short* (size 2) gives max(3, 2) + 2 = 5 bytes, the last
            // two zero.
            b.resize(std::max<size_t>(b.size(), t.size) + (IsTextBase(t.base) ? (IsWideBase(t.base) ? 2 : 1) : 0), 0);
        }
        return true;
    }
    if (v.tag == TagString) {
        // Empty strings and non-text element types are refused.
        if (v.s->length == 0 || !IsTextBase(t.base)) return false;
        std::u16string_view text = View(v);
        if (IsWideBase(t.base)) {
            // UTF-16 units followed by two zero bytes: "ab" gives 6 bytes.
            b.resize((text.size() + 1) * 2, 0);
            std::memcpy(b.data(), text.data(), text.size() * 2);
        } else {
            // Narrow text goes through the code page conversion and gets a single zero byte.
            std::string ansi = WideToAnsi(text);
            b.assign(ansi.begin(), ansi.end());
            b.push_back(0);
        }
        return true;
    }
    CScriptValue inner;
    if (!unwrapped && ObjectValue(e, v, inner)) {
        // Records the inner value for WrittenBack and marks the slot; only object-wrapped
        // arguments are written back.
        slot.original = inner;
        slot.writeBack = true;
        return FillAddressed(e, t, inner, slot, true);
    }
    Number n;
    if (v.tag == TagString || !PrimitiveNumber(v, n)) return false;
    // A number fills t.size zero bytes, of which at most the first 8 hold its value.
    b.assign(t.size, 0);
    StoreNumber(t.base, std::min<uint32_t>(t.size, 8), n, b.data());
    return true;
}

// By address: slot.bytes holds the pointee, and libffi reads the pointer to it from slot.pointer.
bool MarshalArgument(CScriptEngine& e, NativeFunction& f, const ParamType& t, const CScriptValue& v, ArgSlot& slot,
                     void*& value) {
    if (!t.byPointer) return MarshalByValue(e, f, t, v, slot, value);
    if (!FillAddressed(e, t, v, slot, false)) return false;
    slot.pointer = slot.bytes.data();
    value = &slot.pointer;
    return true;
}

// ---- native bytes to script values ----

int64_t SignExtended(const uint8_t* bytes, uint32_t width) {
    // Any width other than 1, 2 or 4 reads 8 bytes.
    switch (width) {
        case 1: return int8_t(bytes[0]);
        case 2: { int16_t v; std::memcpy(&v, bytes, 2); return v; }
        case 4: { int32_t v; std::memcpy(&v, bytes, 4); return v; }
        default: { int64_t v; std::memcpy(&v, bytes, 8); return v; }
    }
}

// Float and Double become script floats; every other base is read as a signed integer of its
// ScalarWidth.
CScriptValue ScalarValue(BaseType base, const uint8_t* bytes) {
    switch (base) {
        case BaseType::Float: { float v; std::memcpy(&v, bytes, 4); return MakeFloat(v); }
        case BaseType::Double: { double v; std::memcpy(&v, bytes, 8); return MakeFloat(v); }
        default: return MakeInt(SignExtended(bytes, ScalarWidth(base)));
    }
}

// Wide text is read as little-endian pairs up to a zero unit, and an odd last byte is ignored;
// narrow text is read up to the first zero byte and converted through the code page.
CScriptValue TextUpToNul(CScriptEngine& e, const std::vector<uint8_t>& b, bool wide) {
    if (wide) {
        std::u16string text;
        for (size_t k = 0; k + 1 < b.size(); k += 2) {
            char16_t unit = char16_t(b[k] | b[k + 1] << 8);
            if (unit == 0) break;
            text.push_back(unit);
        }
        return NewString(e, text);
    }
    size_t end = 0;
    while (end < b.size() && b[end] != 0) ++end;
    return NewString(e, AnsiToWide(std::string_view(reinterpret_cast<const char*>(b.data()), end)));
}

// What a by-address buffer gives back: text when the script handed text to a text type, a
// number when the buffer holds no more than one value of its type, else the bytes.
CScriptValue WrittenBack(CScriptEngine& e, const ParamType& t, const ArgSlot& slot) {
    const std::vector<uint8_t>& b = slot.bytes;
    uint32_t width = ScalarWidth(t.base);
    // Buffers and void* always come back as bytes.
    if (t.base == BaseType::Buffer || t.base == BaseType::Pointer) return MakeByteBuffer(e, b);
    // Example: char* given "ab" holds 3 bytes, more than width 1, so it comes back as text.
    if (b.size() > width && IsTextBase(t.base) && slot.original.tag == TagString) return TextUpToNul(e, b, IsWideBase(t.base));
    // Example: long* given a number holds exactly 4 bytes and comes back as an integer.
    if (b.size() == width) return ScalarValue(t.base, b.data());
    return MakeByteBuffer(e, b);
}

// Pointers, callbacks and by-address results come back as the integer address read from 8 bytes.
CScriptValue ResultValue(CScriptEngine& e, const ParamType& t, const uint8_t* raw) {
    if (t.byPointer || t.base == BaseType::Pointer || t.base == BaseType::Callback) {
        int64_t address;
        std::memcpy(&address, raw, 8);
        return MakeInt(address);
    }
    switch (t.base) {
        case BaseType::Void: return MakeUndefined();
        // raw is the buffer result area, which holds at least t.size bytes.
        case BaseType::Buffer: return MakeByteBuffer(e, std::span(raw, t.size));
        case BaseType::Float: case BaseType::Double: return ScalarValue(t.base, raw);
        default: {
            // Integer results come widened to a whole register; the declared width decides.
            return MakeInt(SignExtended(raw, ScalarWidth(t.base)));
        }
    }
}

// ---- callbacks ----

CScriptValue CallbackArgument(const ParamType& t, void* arg) {
    const auto* bytes = static_cast<const uint8_t*>(arg);
    // args points at the argument, so a pointer argument is read from there as 8 bytes.
    if (t.byPointer || t.base == BaseType::Pointer) {
        int64_t address;
        std::memcpy(&address, bytes, 8);
        return MakeInt(address);
    }
    return ScalarValue(t.base, bytes);
}

// A non-primitive result goes through ToNumber; when that still yields no number, zero is stored.
void StoreCallbackResult(CScriptEngine& e, const ParamType& t, const CScriptValue& v, void* ret) {
    if (t.base == BaseType::Void) return;
    Number n;
    if (!PrimitiveNumber(IsPrimitive(v) ? v : ToNumber(e, v), n)) n = Number{};
    if (!t.byPointer && (t.base == BaseType::Float || t.base == BaseType::Double)) {
        StoreNumber(t.base, t.size, n, static_cast<uint8_t*>(ret));
        return;
    }
    // Integer results fill the whole register, sign-extended from the declared width.
    uint32_t width = t.byPointer ? 8 : ScalarWidth(t.base);
    // Example: 300 returned as byte keeps 0x2C and becomes 44; 200 returned as char becomes -56.
    uint8_t narrow[8] = {};
    StoreNumber(BaseType::LongLong, width, n, narrow);
    int64_t widened = SignExtended(narrow, width);
    std::memcpy(ret, &widened, sizeof widened);
}

// The closure entry: args[k] points at the k-th native argument and ret at the result area.
void RunCallback(ffi_cif*, void* ret, void** args, void* data) {
    auto* thunk = static_cast<CallbackThunk*>(data);
    CScriptEngine& e = *thunk->engine;
    const CallbackSignature& sig = *thunk->signature;
    std::vector<CScriptValue> values(sig.params.size() + 1);
    // The first value carries the argument count, followed by the converted arguments.
    values[0] = MakeInt(int64_t(sig.params.size()));
    for (size_t k = 0; k < sig.params.size(); ++k) values[k + 1] = CallbackArgument(sig.params[k], args[k]);
    // Zeroed first, so a failed script call returns 0 to native code.
    std::memset(ret, 0, std::max<size_t>(sizeof(ffi_arg), 8));
    CScriptValue result = MakeUndefined();
    if (!CallFromNative(e, MakeUndefined(), thunk->function, values.data(), result)) return;
    StoreCallbackResult(e, sig.result, result, ret);
}

CallbackThunk* ThunkFor(CScriptEngine& e, NativeFunction& f, const CScriptValue& function, const ParamType& type) {
    const void* key = function.fn;
    if (auto found = f.thunks.find(key); found != f.thunks.end()) {
        // Reused only when the shared signature object is the same one; an equal signature parsed
        // separately gets a new thunk.
        if (found->second->signature == type.callback) return found->second.get();
    }
    auto thunk = std::make_unique<CallbackThunk>();
    thunk->engine = &e;
    thunk->function = function;
    thunk->signature = type.callback;
    for (const ParamType& p : type.callback->params) thunk->ffiParams.push_back(p.byPointer ? &ffi_type_pointer : ScalarFfiType(p.base));
    ffi_type* result = type.callback->result.byPointer ? &ffi_type_pointer : ScalarFfiType(type.callback->result.base);
    // Writes the closure's executable address into code.
    thunk->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &thunk->code));
    // On any failure the function returns null, and the unique_ptr's destructor frees an allocated
    // closure.
    if (!thunk->closure ||
        ffi_prep_cif(&thunk->cif, FFI_DEFAULT_ABI, unsigned(thunk->ffiParams.size()), result, thunk->ffiParams.data()) != FFI_OK ||
        ffi_prep_closure_loc(thunk->closure, &thunk->cif, &RunCallback, thunk.get(), thunk->code) != FFI_OK)
        return nullptr;
    CallbackThunk* made = thunk.get();
    // Replacing an entry destroys the earlier thunk for the same script function and frees its
    // closure.
    f.thunks[key] = std::move(thunk);
    return made;
}

}  // namespace

// f.cif keeps pointers into ffiParams and bufferTypes, so neither may change after this while
// calls are made.
bool PrepareNativeFunction(NativeFunction& f) {
    f.ffiParams.clear();
    for (const ParamType& p : f.params) f.ffiParams.push_back(FfiTypeOf(f, p));
    ffi_type* result = FfiTypeOf(f, f.result);
    ffi_status status =
        f.variadic ? ffi_prep_cif_var(&f.cif, FFI_DEFAULT_ABI, unsigned(f.fixedCount), unsigned(f.params.size()), result,
                                      f.ffiParams.data())
                   : ffi_prep_cif(&f.cif, FFI_DEFAULT_ABI, unsigned(f.params.size()), result, f.ffiParams.data());
    return status == FFI_OK;
}

CScriptValue CallNativeFunction(CScriptEngine& e, NativeFunction& f, const CArgBlock& args) {
    size_t count = f.params.size();
    // Arguments beyond the parameter count are ignored.
    if (args.Count() < int(count)) return MakeUndefined();
    CallFrame frame(count);
    for (size_t k = 0; k < count; ++k)
        if (!MarshalArgument(e, f, f.params[k], args[int(k)], frame.Slot(k), frame.Value(k))) return MakeUndefined();
    alignas(16) uint8_t registerResult[16] = {};
    std::vector<uint8_t> bufferResult;
    uint8_t* result = registerResult;
    // Example: a 24-byte result buffer needs SlotBytes 32, more than 16, so it goes on the heap;
    // an 8-byte buffer fits the register area.
    if (f.result.base == BaseType::Buffer && !f.result.byPointer && SlotBytes(f.result.size) > sizeof registerResult) {
        bufferResult.assign(SlotBytes(f.result.size), 0);
        result = bufferResult.data();
    }
    ffi_call(&f.cif, FFI_FN(f.target.address), result, frame.Values());
    for (size_t k = 0; k < count; ++k) {
        const ArgSlot& slot = frame.Slot(k);
        // Written back only when the script's argument is still an object, since the value goes
        // into its "value" property.
        if (f.params[k].byPointer && slot.writeBack && args[int(k)].tag == TagObject)
            SetProperty(e, args[int(k)].o, Intern(e, "value"), WrittenBack(e, f.params[k], slot));
    }
    return ResultValue(e, f.result, result);
}

// Marks every thunk's script function so the collector keeps it while f owns the thunk.
void MarkNativeFunction(CScriptEngine& e, const NativeFunction& f) {
    for (const auto& [key, thunk] : f.thunks) MarkValue(e, thunk->function);
}

}  // namespace vantor::hostlib

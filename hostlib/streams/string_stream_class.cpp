// StringStream: the in-memory byte stream scripts read and write, and the byte buffer every
// other host class exchanges raw data through (common/byte_buffer.h is implemented here).
// An instance owns one ByteStream; after close it owns none and answers only toString.
#include <algorithm>
#include <cstring>
#include <memory>

#include "hostlib/common/byte_buffer.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/streams/byte_stream.h"
#include "hostlib/streams/stream_classes.h"
#include "hostlib/streams/stream_values.h"
#include "hostlib/streams/zlib_codec.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The shared members come in the same order as FileStream's, then the buffer-only ones; the list
// feeds both Member and the registered names, keeping table index equal to enum value.
#define STRING_STREAM_METHODS(X)                                                                        \
    X(get) X(getShort) X(getLong) X(getFloat) X(getDouble) X(read) X(readLine) X(readString)            \
    X(readUnicodeString) X(put) X(putShort) X(putFloat) X(write) X(writeLine) X(writeString)            \
    X(writeUnicodeString) X(unget) X(flush) X(close) X(compress) X(uncompress) X(saveToFile) X(readFromFile)
// Properties follow methods, so member >= k_length means a property; getPos and putPos are the
// separate read and write positions.
#define STRING_STREAM_PROPERTIES(X) X(length) X(eof) X(getPos) X(putPos) X(crc)

enum Member {
#define AS_ENUM(name) k_##name,
    STRING_STREAM_METHODS(AS_ENUM) STRING_STREAM_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// stream is null after close; OpenStream and DataOf treat that as no buffer.
struct StringStreamData {
    std::unique_ptr<ByteStream> stream;
};

constexpr int kDefaultCompressLevel = 6;

ByteStream* OpenStream(void* self) { return self ? static_cast<StringStreamData*>(self)->stream.get() : nullptr; }

// A view of the string without copying; a temporary string passed in lives to the end of the full
// expression, so s.Write(AsBytes(...)) uses it while it exists.
std::span<const uint8_t> AsBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

CScriptValue NewStringStream(CScriptEngine& e, CScriptClass* cls, std::unique_ptr<ByteStream> stream) {
    CScriptValue v;
    DefineHostValue(e, &v, cls, new StringStreamData{std::move(stream)});
    return v;
}

CScriptValue StreamOfBytes(CScriptEngine& e, CScriptClass* cls, std::vector<uint8_t> bytes) {
    return NewStringStream(e, cls, std::make_unique<ByteStream>(std::move(bytes)));
}

template <typename T>
CScriptValue ReadNumber(ByteStream& s, bool asFloat) {
    uint8_t bytes[sizeof(T)];
    // When ReadExact fails the result is 0 or 0.0; int16 and int32 values are sign-extended.
    if (!s.ReadExact(bytes, sizeof bytes)) return asFloat ? MakeFloat(0) : MakeInt(0);
    T value = LittleEndian<T>(bytes);
    return asFloat ? MakeFloat(double(value)) : MakeInt(int64_t(value));
}

CScriptValue ReadCount(CScriptEngine& e, CScriptClass* cls, ByteStream& s, const CScriptValue& count) {
    // Non-integer or non-positive counts give undefined; otherwise the bytes read come back as a
    // new StringStream.
    if (count.tag != TagInteger || count.i <= 0) return MakeUndefined();
    std::vector<uint8_t> bytes;
    s.ReadUpTo(uint64_t(count.i), bytes);
    return StreamOfBytes(e, cls, std::move(bytes));
}

CScriptValue Compress(CScriptEngine& e, CScriptClass* cls, ByteStream& s, const CArgBlock& args) {
    // An integer level is clamped to -100..100 before DeflateBytes sees it, and any other argument
    // uses 6; the whole content is compressed, whatever the read position.
    int level = args[0].tag == TagInteger ? int(std::clamp<int64_t>(args[0].i, -100, 100)) : kDefaultCompressLevel;
    std::vector<uint8_t> out;
    if (!DeflateBytes(s.Bytes(), level, out)) return MakeNull();
    return StreamOfBytes(e, cls, std::move(out));
}

CScriptValue Uncompress(CScriptEngine& e, CScriptClass* cls, ByteStream& s) {
    std::vector<uint8_t> out;
    // kMaxStreamBytes is passed as the limit on inflated size; failure gives null.
    if (!InflateBytes(s.Bytes(), out, kMaxStreamBytes)) return MakeNull();
    return StreamOfBytes(e, cls, std::move(out));
}

CScriptValue ReadFromFile(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args) {
    std::vector<uint8_t> bytes;
    // A non-string path or a failed read gives undefined.
    if (!IsString(args[0]) || !ReadWholeFile(View(args[0]), bytes)) return MakeUndefined();
    return StreamOfBytes(e, cls, std::move(bytes));
}

void SaveToFile(ByteStream& s, const CArgBlock& args) {
    if (!IsString(args[0])) return;
    const auto& bytes = s.Bytes();
    // Writes the whole content whatever the positions; WriteWholeFile's result is dropped, so the
    // script sees undefined either way.
    WriteWholeFile(View(args[0]), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void Unget(ByteStream& s, const CArgBlock& args) {
    int byte = ByteArgument(args[0], true);
    // Without a usable byte argument the no-argument Unget is called instead.
    if (byte >= 0) s.Unget(uint8_t(byte));
    else s.Unget();
}

// The methods that need an open stream; false when the atom names none of them.
bool StreamMethod(CScriptEngine& e, CScriptClass* cls, StringStreamData& data, int member, CScriptValue* result,
                  const CArgBlock& args) {
    ByteStream& s = *data.stream;
    std::string text;
    switch (member) {
        case k_get: *result = MakeInt(s.Get()); return true;
        case k_getShort: *result = ReadNumber<int16_t>(s, false); return true;
        case k_getLong: *result = ReadNumber<int32_t>(s, false); return true;
        case k_getFloat: *result = ReadNumber<float>(s, true); return true;
        case k_getDouble: *result = ReadNumber<double>(s, true); return true;
        case k_read: *result = ReadCount(e, cls, s, args[0]); return true;
        case k_readLine:
            s.ReadLine(text);
            *result = FromNarrow(e, text);
            return true;
        case k_readString:
            s.ReadUntilNul(text);
            *result = FromNarrow(e, text);
            return true;
        case k_readUnicodeString: {
            std::u16string units;
            s.ReadUnitsUntilZero(units);
            *result = NewString(e, units);
            return true;
        }
        case k_put:
            // Unlike FileStream's put, a string argument writes its first unit's low byte, and the
            // result stays undefined.
            if (int byte = ByteArgument(args[0], true); byte >= 0) s.Put(uint8_t(byte));
            return true;
        case k_putShort:
            if (args[0].tag == TagInteger) s.Write(AsBytes(LittleEndianBytes(uint16_t(args[0].u))));
            return true;
        case k_putFloat:
            if (args.Count() >= 1) s.Write(AsBytes(LittleEndianBytes(float(ToDouble(e, args[0])))));
            return true;
        // buffersToo is false here, so StringStream arguments are skipped rather than copied into
        // this one.
        case k_write: s.Write(AsBytes(WriteBytes(e, args, false))); return true;
        case k_writeLine: s.Write(AsBytes(WriteBytes(e, args, false) + "\r\n")); return true;
        case k_writeString: s.Write(AsBytes(NulTerminatedTexts(e, args))); return true;
        case k_writeUnicodeString: s.Write(AsBytes(ZeroTerminatedUnits(e, args))); return true;
        case k_unget: Unget(s, args); return true;
        // Nothing is buffered outside the ByteStream, so flush only leaves the result undefined.
        case k_flush: return true;
        // Later calls find no stream: toString gives the class text and everything else returns 0.
        case k_close: data.stream.reset(); return true;
        case k_compress: *result = Compress(e, cls, s, args); return true;
        case k_uncompress: *result = Uncompress(e, cls, s); return true;
        case k_saveToFile: SaveToFile(s, args); return true;
        // On an open instance this returns a new stream and does not touch this one.
        case k_readFromFile: *result = ReadFromFile(e, cls, args); return true;
        default: return false;
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    ByteStream* s = OpenStream(self);
    if (atom == AtomToString) {
        // A closed instance prints as the class text; an open one prints its whole content as
        // narrow text.
        if (!s) {
            *result = StaticText(e, "[object StringStream]");
        } else {
            const auto& bytes = s->Bytes();
            *result = FromNarrow(e, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    if (!s) {
        // With no instance at all, readFromFile is the one member answered; a closed instance
        // answers none.
        if (self || member != k_readFromFile) return 0;
        *result = ReadFromFile(e, cls, args);
        return 1;
    }
    return StreamMethod(e, cls, *static_cast<StringStreamData*>(self), member, result, args) ? 1 : 0;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    ByteStream* s = OpenStream(self);
    if (!s) return 0;
    int member = MemberIndex(cls->classData, atom);
    if (set) {
        // Writes to length, eof or crc are accepted and ignored; method names return 0.
        if (member != k_getPos && member != k_putPos) return member >= k_length ? 1 : 0;
        int64_t pos = PositionArgument(e, *value);
        // Negative positions from PositionArgument are ignored; getPos = 2.7 seeks reading to 2.
        if (pos >= 0 && member == k_getPos) s->SeekRead(size_t(pos));
        if (pos >= 0 && member == k_putPos) s->SeekWrite(size_t(pos));
        return 1;
    }
    switch (member) {
        case k_length: *value = MakeInt(int64_t(s->Bytes().size())); return 1;
        case k_eof: *value = MakeBool(s->Eof()); return 1;
        case k_getPos: *value = MakeInt(int64_t(s->ReadPos())); return 1;
        case k_putPos: *value = MakeInt(int64_t(s->WritePos())); return 1;
        // Computed over the whole content on each read.
        case k_crc: *value = MakeInt(int64_t(Crc32(s->Bytes()))); return 1;
        default: return 0;
    }
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    // An integer argument's low 8 bits choose the mode (0x101 gives 1); anything else uses
    // kStreamInOut.
    int mode = args[0].tag == TagInteger ? int(args[0].i & 0xFF) : kStreamInOut;
    *result = NewStringStream(e, cls, std::make_unique<ByteStream>(mode));
}

// A StringStream instance of any engine: its class is the one whose operations are ours.
StringStreamData* DataOf(const CScriptValue& v) {
    // Matching onMethod against this file's Method accepts instances from any engine and rejects
    // other host classes, even ones with the same name.
    if (v.tag != TagHost || !v.h->data || !v.h->cls || v.h->cls->onMethod != &Method) return nullptr;
    return static_cast<StringStreamData*>(v.h->data);
}

}  // namespace

void RegisterStringStream(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        STRING_STREAM_METHODS(AS_NAME) STRING_STREAM_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<StringStreamData>}, {"StringStream"});
    // Scripts pass $STREAM_IN or $STREAM_OUT to the constructor, and $STREAM_EOF holds -1.
    GlobalSlot(e, Intern(e, "$STREAM_IN")) = MakeInt(kStreamIn);
    GlobalSlot(e, Intern(e, "$STREAM_OUT")) = MakeInt(kStreamOut);
    GlobalSlot(e, Intern(e, "$STREAM_EOF")) = MakeInt(-1);
}

CScriptValue MakeByteBuffer(CScriptEngine& e, std::span<const uint8_t> bytes) {
    CScriptClass* cls = ClassByGlobalName(e, "StringStream");
    // Null when no StringStream class is registered or the global name belongs to another class;
    // the bytes are copied into the new stream.
    if (!cls || cls->onMethod != &Method) return MakeNull();
    return StreamOfBytes(e, cls, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool IsByteBuffer(const CScriptValue& v) {
    StringStreamData* data = DataOf(v);
    // A closed StringStream is not a byte buffer.
    return data && data->stream;
}

std::span<const uint8_t> ByteBufferBytes(const CScriptValue& v) {
    StringStreamData* data = DataOf(v);
    if (!data || !data->stream) return {};
    return data->stream->Bytes();
}

std::span<const uint8_t> ByteBufferUnread(const CScriptValue& v) {
    StringStreamData* data = DataOf(v);
    if (!data || !data->stream) return {};
    const auto& bytes = data->stream->Bytes();
    // Clamped so a read position past the end gives an empty span: size 10, position 12 yields
    // from = 10.
    size_t from = std::min(data->stream->ReadPos(), bytes.size());
    return {bytes.data() + from, bytes.size() - from};
}

void AdvanceByteBufferRead(const CScriptValue& v, size_t count) {
    StringStreamData* data = DataOf(v);
    if (!data || !data->stream) return;
    ByteStream& s = *data->stream;
    // Clamping count to the size first keeps the sum from overflowing; size 10, position 4, count
    // 100 moves to 10.
    s.SeekRead(std::min(s.ReadPos() + std::min(count, s.Bytes().size()), s.Bytes().size()));
}

bool AppendToByteBuffer(const CScriptValue& v, std::span<const uint8_t> bytes) {
    StringStreamData* data = DataOf(v);
    // False for a non-buffer, a closed one, or a failed Write.
    return data && data->stream && data->stream->Write(bytes);
}

size_t CopyByteBuffer(const CScriptValue& v, uint8_t* out, size_t capacity) {
    std::span<const uint8_t> bytes = ByteBufferBytes(v);
    size_t n = std::min(bytes.size(), capacity);
    // Copies at most capacity bytes and returns how many; memcpy is skipped when n is 0, so out
    // may be null with capacity 0.
    if (n) std::memcpy(out, bytes.data(), n);
    return n;
}

}  // namespace vantor::hostlib

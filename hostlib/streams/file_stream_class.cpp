// FileStream (also Stream): a script stream over a buffered C-runtime file. An instance owns
// the FILE until close or collection; a temporary file goes with it.
//
// The C runtime needs a seek or flush between reading and writing the same FILE; scripts
// freely mix get and put, so the instance remembers which way it last went and inserts the
// seek itself rather than let the runtime return stale or misplaced bytes.
#include <cmath>
#include <cstdio>

#include "hostlib/common/byte_buffer.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/streams/stream_classes.h"
#include "hostlib/streams/stream_file.h"
#include "hostlib/streams/stream_values.h"
#include "runtime/classes/class_util.h"

#ifdef _WIN32
// Per-byte reads in ReadFileLine and ReadFileString use the runtime's unlocked getc, under its
// MSVC name here and its POSIX name below.
#define VANTOR_GETC_UNLOCKED _getc_nolock
#else
#define VANTOR_GETC_UNLOCKED getc_unlocked
#endif

namespace vantor::hostlib {

using namespace nerva;

namespace {

// One list drives both the Member enum and the registered name table, so each name's position in
// the table equals its enum value; properties follow the methods, so member >= k_length means a
// property.
#define FILE_STREAM_METHODS(X)                                                                          \
    X(get) X(getShort) X(getLong) X(getFloat) X(getDouble) X(read) X(readLine) X(readString)            \
    X(readUnicodeString) X(put) X(putShort) X(putFloat) X(write) X(writeLine) X(writeString)            \
    X(writeUnicodeString) X(unget) X(flush) X(close)
#define FILE_STREAM_PROPERTIES(X) X(length) X(eof) X(pos)

enum Member {
#define AS_ENUM(name) k_##name,
    FILE_STREAM_METHODS(AS_ENUM) FILE_STREAM_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// Which way the FILE was last used; None after open or after an explicit seek, when either
// direction may follow without a repositioning call.
enum class Direction { None, Reading, Writing };

// Reads of a count a script gives go in pieces of this size, so a huge count costs only
// what the file really holds.
constexpr size_t kReadPiece = 65536;

struct FileStreamData {
    std::FILE* file = nullptr;
    Direction last = Direction::None;

    ~FileStreamData() { Close(); }
    void Close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
    std::FILE* For(Direction wanted) {
        // Switching direction seeks zero bytes from the current position, which the C standard
        // requires between output and input on one FILE; put then get runs the fseek first, get
        // then get does not.
        if (last != Direction::None && last != wanted) std::fseek(file, 0, SEEK_CUR);
        last = wanted;
        return file;
    }
};

// Null for a null instance or a closed one, and callers then answer nothing but toString.
FileStreamData* OpenData(void* self) {
    auto* data = static_cast<FileStreamData*>(self);
    return data && data->file ? data : nullptr;
}

template <typename T>
CScriptValue ReadNumber(FileStreamData& d, bool asFloat) {
    uint8_t bytes[sizeof(T)];
    // A short read returns 0 or 0.0 and leaves the bytes it did read consumed; int16 and int32
    // values are sign-extended, so bytes FF FF give -1.
    if (std::fread(bytes, 1, sizeof bytes, d.For(Direction::Reading)) != sizeof bytes)
        return asFloat ? MakeFloat(0) : MakeInt(0);
    T value = LittleEndian<T>(bytes);
    return asFloat ? MakeFloat(double(value)) : MakeInt(int64_t(value));
}

CScriptValue ReadCount(CScriptEngine& e, FileStreamData& d, const CScriptValue& count) {
    // Anything but a positive integer count yields undefined rather than an empty buffer.
    if (count.tag != TagInteger || count.i <= 0) return MakeUndefined();
    std::FILE* f = d.For(Direction::Reading);
    std::vector<uint8_t> bytes;
    uint64_t wanted = uint64_t(count.i);
    // A count of 200000 reads pieces of 65536, 65536, 65536 and 3392; the buffer grows one piece
    // ahead and is cut back to what fread returned.
    while (bytes.size() < wanted) {
        size_t piece = size_t(std::min<uint64_t>(kReadPiece, wanted - bytes.size()));
        size_t at = bytes.size();
        bytes.resize(at + piece);
        size_t got = std::fread(bytes.data() + at, 1, piece, f);
        bytes.resize(at + got);
        // A short piece means end of file or an error, so no later piece is tried.
        if (got < piece) break;
    }
    return MakeByteBuffer(e, bytes);
}

// Up to and including a line feed or the end; a final LF or CR LF is not part of the line.
bool ReadFileLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = VANTOR_GETC_UNLOCKED(f)) != EOF) {
        if (c == '\n') {
            // A line of a, b, CR, LF gives ab; a CR not followed by LF stays in the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line.push_back(char(c));
    }
    // False when end of file or an error comes before any byte or LF; StreamMethod ignores the
    // result, so an empty line and the end both give an empty string.
    return !line.empty();
}

// Up to and including a NUL or the end; a byte of value 255 is data like any other.
void ReadFileString(std::FILE* f, std::string& out) {
    out.clear();
    int c;
    while ((c = VANTOR_GETC_UNLOCKED(f)) != EOF && c != 0) out.push_back(char(c));
}

// Bytes 41 00 give unit 0x0041; a lone final byte ends the loop without becoming a unit.
void ReadFileUnits(std::FILE* f, std::u16string& out) {
    out.clear();
    uint8_t pair[2];
    while (std::fread(pair, 1, 2, f) == 2) {
        char16_t unit = char16_t(pair[0] | (pair[1] << 8));
        if (unit == 0) break;
        out.push_back(unit);
    }
}

void WriteAll(FileStreamData& d, const std::string& bytes) {
    // Empty output skips For, so writing nothing leaves the recorded direction unchanged.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), d.For(Direction::Writing));
}

void SetLength(CScriptEngine& e, FileStreamData& d, const CScriptValue& v) {
    // Non-numeric values are ignored; with a 100-byte file, length = 40 cuts it to 40 bytes, while
    // 100 or 500 changes nothing.
    if (!IsIntOrFloat(v)) return;
    int64_t length = PositionArgument(e, v);
    int64_t current = StreamLength(d.file);
    // Only ever shortens: a larger value would extend the file with bytes nobody wrote.
    if (length < 0 || length >= current) return;
    // The position goes to 0 before truncation, so it never stays past the new end, and last
    // resets because that seek already separates reads from writes.
    StreamSeek(d.file, 0);
    StreamTruncate(d.file, length);
    d.last = Direction::None;
}

bool StreamMethod(CScriptEngine& e, FileStreamData& d, int member, CScriptValue* result, const CArgBlock& args) {
    std::string text;
    switch (member) {
        case k_get: {
            int c = std::fgetc(d.For(Direction::Reading));
            *result = MakeInt(c == EOF ? -1 : c);
            return true;
        }
        case k_getShort: *result = ReadNumber<int16_t>(d, false); return true;
        case k_getLong: *result = ReadNumber<int32_t>(d, false); return true;
        case k_getFloat: *result = ReadNumber<float>(d, true); return true;
        case k_getDouble: *result = ReadNumber<double>(d, true); return true;
        case k_read: *result = ReadCount(e, d, args[0]); return true;
        case k_readLine:
            ReadFileLine(d.For(Direction::Reading), text);
            *result = FromNarrow(e, text);
            return true;
        case k_readString:
            ReadFileString(d.For(Direction::Reading), text);
            *result = FromNarrow(e, text);
            return true;
        case k_readUnicodeString: {
            std::u16string units;
            ReadFileUnits(d.For(Direction::Reading), units);
            *result = NewString(e, units);
            return true;
        }
        case k_put:
            if (args[0].tag == TagInteger)
                *result = MakeBool(std::fputc(int(args[0].u & 0xFF), d.For(Direction::Writing)) != EOF);
            return true;
        case k_putShort:
            // The low 16 bits, little-endian: 70000 writes 70 11.
            if (args[0].tag == TagInteger) WriteAll(d, LittleEndianBytes(uint16_t(args[0].u)));
            return true;
        case k_putFloat:
            if (args.Count() >= 1) WriteAll(d, LittleEndianBytes(float(ToDouble(e, args[0]))));
            return true;
        // buffersToo is true here, so a StringStream argument writes its whole content.
        case k_write: WriteAll(d, WriteBytes(e, args, true)); return true;
        case k_writeLine: WriteAll(d, WriteBytes(e, args, true) + "\r\n"); return true;
        case k_writeString: WriteAll(d, NulTerminatedTexts(e, args)); return true;
        case k_writeUnicodeString: WriteAll(d, ZeroTerminatedUnits(e, args)); return true;
        case k_unget: {
            int byte = ByteArgument(args[0], true);
            *result = MakeBool(byte >= 0 && std::ungetc(byte, d.For(Direction::Reading)) != EOF);
            return true;
        }
        // Flushes without touching last, so the next direction change still inserts its seek.
        case k_flush: *result = MakeBool(std::fflush(d.file) == 0); return true;
        case k_close: d.Close(); return true;
        default: return false;
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    // toString is answered before the open check, so it works on closed instances too.
    if (atom == AtomToString) {
        *result = StaticText(e, "[object FileStream]");
        return 1;
    }
    FileStreamData* d = OpenData(self);
    if (!d) return 0;
    return StreamMethod(e, *d, MemberIndex(cls->classData, atom), result, args) ? 1 : 0;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    FileStreamData* d = OpenData(self);
    if (!d) return 0;
    int member = MemberIndex(cls->classData, atom);
    // Writes to any property return 1 even when ignored, as for eof; only length and pos act, and
    // method names return 0.
    if (set) {
        if (member == k_length) SetLength(e, *d, *value);
        if (member == k_pos) {
            int64_t pos = PositionArgument(e, *value);
            if (pos >= 0 && StreamSeek(d->file, pos)) d->last = Direction::None;
        }
        return member >= k_length ? 1 : 0;
    }
    switch (member) {
        // StreamLength flushes first, so the length includes buffered bytes; -1 when that fails.
        case k_length: *value = MakeInt(StreamLength(d->file)); return 1;
        case k_eof: *value = MakeBool(std::feof(d->file) != 0); return 1;
        case k_pos: *value = MakeInt(StreamTell(d->file)); return 1;
        default: return 0;
    }
}

std::FILE* OpenForArguments(const CArgBlock& args) {
    if (args.Count() == 0) return OpenTemporaryStreamFile();
    if (!IsString(args[0])) return nullptr;
    std::u16string_view path = View(args[0]);
    // Without a mode string only an existing file is opened, for update, so the one-argument form
    // never creates a file.
    if (!IsString(args[1])) return StreamPathExists(path) ? OpenStreamFile(path, "r+b") : nullptr;
    std::string mode;
    if (!StreamOpenMode(View(args[1]), mode)) return nullptr;
    return OpenStreamFile(path, mode);
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    std::FILE* file = OpenForArguments(args);
    if (!file) {
        *result = MakeNull();
        return;
    }
    auto* data = new FileStreamData;
    data->file = file;
    DefineHostValue(e, result, cls, data);
}

}  // namespace

void RegisterFileStream(CScriptEngine& e) {
    // The names are stringized from the same lists as Member, keeping table index and enum in
    // step.
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        FILE_STREAM_METHODS(AS_NAME) FILE_STREAM_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<FileStreamData>}, {"FileStream", "Stream"});
}

void RegisterStreamClasses(CScriptEngine& e) {
    // FileStream's read builds its result through MakeByteBuffer, which returns null unless the
    // StringStream class is present.
    RegisterStringStream(e);
    RegisterFileStream(e);
    RegisterDataFile(e);
}

}  // namespace vantor::hostlib

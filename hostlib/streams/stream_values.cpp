/*
 * Converts script argument lists into the byte strings the stream write methods append, reads byte
 * and position arguments, and reads or writes whole files by script path through OpenStreamFile.
 * Integers, floats and UTF-16 units are laid out little-endian through LittleEndianBytes, and
 * whole files are opened in binary mode.
 */
#include "hostlib/streams/stream_values.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

#include "hostlib/common/byte_buffer.h"
#include "hostlib/streams/byte_stream.h"
#include "hostlib/streams/stream_file.h"
#include "port/large_pages.h"
#include "runtime/classes/class_util.h"


namespace vantor::hostlib {

using namespace nerva;

std::string WriteBytes(CScriptEngine& e, const CArgBlock& args, bool buffersToo) {
    std::string out;
    for (int i = 0; i < args.Count(); ++i) {
        const CScriptValue& v = args[i];
        switch (v.tag) {
            // Booleans and integers both write the low 32 bits of u, so 0x100000001 writes 01 00
            // 00 00.
            case TagBoolean: case TagInteger: out += LittleEndianBytes(uint32_t(v.u)); break;
            case TagString: out += ToNarrow(v); break;
            case TagFloat: out += LittleEndianBytes(v.f); break;
            // A NaN value still writes 8 bytes, as a quiet NaN double.
            case TagNaN: out += LittleEndianBytes(std::nan("")); break;
            case TagHost:
                if (buffersToo && IsByteBuffer(v)) {
                    std::span<const uint8_t> bytes = ByteBufferBytes(v);
                    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                }
                break;
            default: break;
        }
    }
    return out;
}

std::string NulTerminatedTexts(CScriptEngine& e, const CArgBlock& args) {
    std::string out;
    for (int i = 0; i < args.Count(); ++i) {
        out += ToNarrow(ToString(e, args[i]));
        // The arguments "ab" and "c" give 5 bytes: a, b, NUL, c, NUL.
        out.push_back('\0');
    }
    return out;
}

std::string ZeroTerminatedUnits(CScriptEngine& e, const CArgBlock& args) {
    std::string out;
    for (int i = 0; i < args.Count(); ++i) {
        CScriptValue text = ToString(e, args[i]);
        for (char16_t unit : View(text)) out += LittleEndianBytes(uint16_t(unit));
        // "hi" gives 6 bytes: 68 00 69 00 00 00.
        out += LittleEndianBytes(uint16_t(0));
    }
    return out;
}

int ByteArgument(const CScriptValue& v, bool stringsToo) {
    if (v.tag == TagInteger) return int(v.u & 0xFF);
    // A string gives its first unit's low byte, so a unit above 255 loses its high bits.
    if (stringsToo && v.tag == TagString && v.s->length > 0) return int(v.s->chars[0] & 0xFF);
    return -1;
}

int64_t PositionArgument(CScriptEngine& e, const CScriptValue& v) {
    int64_t pos = 0;
    if (v.tag == TagInteger) pos = v.i;
    // The 9.2e18 bound keeps the conversion inside int64_t; NaN and infinities give -1, 3.9 gives
    // 3, and -0.5 truncates to 0.
    if (v.tag == TagFloat) pos = std::isfinite(v.f) && std::fabs(v.f) < 9.2e18 ? int64_t(v.f) : -1;
    return pos < 0 ? -1 : pos;
}

bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenStreamFile(path, "rb"), &std::fclose);
    if (!file) return false;
    bytes.clear();
    // The length the file has now is read in one piece into storage of that size; a file that
    // grows meanwhile is still read to its end, in chunks.
    int64_t length = StreamLength(file.get());
    // A length of 0, -1 on failure, or kMaxStreamBytes or more gives expected 0, and the whole
    // file is then read by the chunk loop.
    size_t expected = length > 0 && uint64_t(length) < kMaxStreamBytes ? size_t(length) : 0;
    bytes.reserve(expected);
    AdviseLargePages(bytes.data(), expected);
    bytes.resize(expected);
    bytes.resize(std::fread(bytes.data(), 1, expected, file.get()));
    // Chunks are read only when the first read filled expected bytes; a shorter read already hit
    // the end.
    if (bytes.size() == expected) {
        uint8_t more[1 << 16];
        size_t n;
        while ((n = std::fread(more, 1, sizeof more, file.get())) > 0) bytes.insert(bytes.end(), more, more + n);
    }
    return !std::ferror(file.get());
}

bool WriteWholeFile(std::u16string_view path, std::string_view bytes) {
    std::FILE* file = OpenStreamFile(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The FILE is closed even after a short write; false if either step failed.
    return std::fclose(file) == 0 && ok;
}

}  // namespace vantor::hostlib

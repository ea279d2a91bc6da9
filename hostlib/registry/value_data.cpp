/*
 * Converts RegValue data between script values and registry bytes in both directions, and prepares
 * bytes for storage. DataFromScript encodes numbers raw and text as UTF-16LE or ANSI according to
 * IsWideStringType, joining array elements. DataToScript decodes bytes by type into a number, a
 * string or an array of strings. TerminatedForRegistry adds the terminators a write needs. The
 * helpers share the wide flag, so a type's text is encoded and decoded the same way.
 */
#include "hostlib/registry/value_data.h"

#include <cstring>

#include "port/code_page.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Copies the value's bytes in the machine's byte order, so on a little-endian host the integer 1
// becomes 01 00 00 00.
template <typename T>
void AppendRaw(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

void AppendText(std::string& out, bool wide, const CScriptValue& text) {
    if (!wide) {
        out += ToNarrow(text);
        return;
    }
    // Each UTF-16 unit becomes two bytes through AppendRaw; no terminator is added here.
    for (char16_t unit : View(text)) AppendRaw(out, uint16_t(unit));
}

void AppendTerminator(std::string& out, bool wide) { out.append(wide ? 2 : 1, '\0'); }

// Text units of the data: UTF-16LE pairs, or single ANSI bytes.
std::u16string UnitsOf(const std::string& bytes, bool wide) {
    if (!wide) return vantor::AnsiToWide(bytes);
    std::u16string units(bytes.size() / 2, u'\0');
    // The low byte comes first. Halving the size drops an odd trailing byte, so the bytes 41 00 42
    // give just "A".
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return units;
}

CScriptValue MultiStrings(CScriptEngine& e, const std::u16string& units) {
    CScriptValue list = NewArrayValue(e, 0);
    uint64_t n = 0;
    size_t at = 0;
    while (at < units.size()) {
        size_t end = units.find(u'\0', at);
        if (end == std::u16string::npos) end = units.size();
        // Example: the units "a\0b\0\0c" give ["a", "b"]; a last string without its NUL still
        // counts.
        if (end == at) break;  // the empty string ends the list
        PutElement(e, list.a, n, NewString(e, std::u16string_view(units).substr(at, end - at)));
        list.a->length = ++n;
        at = end + 1;
    }
    return list;
}

}  // namespace

bool IsWideStringType(uint32_t type) { return type == kRegString || type == kRegExpandString || type == kRegMultiString; }

std::optional<std::string> DataFromScript(CScriptEngine& e, uint32_t type, const CScriptValue& v) {
    bool wide = IsWideStringType(type);
    std::string out;
    switch (v.tag) {
        // Only the low 32 bits are kept whatever the type, so an integer written to a string type
        // is stored as four raw bytes.
        case TagInteger: AppendRaw(out, uint32_t(v.u)); return out;
        case TagFloat: AppendRaw(out, v.f); return out;
        case TagString: AppendText(out, wide, v); return out;
        case TagArray:
            // Elements are joined in order. Each string gets its own terminator, and elements of
            // other kinds add nothing.
            ForEachElement(v.a, [&](uint64_t, CScriptValue& element) {
                if (element.tag == TagInteger) AppendRaw(out, uint32_t(element.u));
                if (element.tag == TagFloat) AppendRaw(out, element.f);
                if (element.tag == TagString) {
                    AppendText(out, wide, element);
                    AppendTerminator(out, wide);
                }
            });
            return out;
        // Other kinds give no bytes, and RegValue's data setter then leaves the stored bytes as
        // they were.
        default: return std::nullopt;
    }
}

CScriptValue DataToScript(CScriptEngine& e, uint32_t type, const std::string& bytes) {
    // Empty data and types above 8 read as undefined.
    if (bytes.empty() || type > kRegResourceList) return MakeUndefined();
    bool wide = IsWideStringType(type);
    switch (type) {
        case kRegDword: case kRegDwordBigEndian: {
            if (bytes.size() < 4) return MakeUndefined();
            uint32_t raw;
            std::memcpy(&raw, bytes.data(), 4);
            // Both dword types take the first four bytes in machine order. Type 4 reads them
            // unsigned and type 5 signed, so FF FF FF FF gives 4294967295 or -1.
            return type == kRegDword ? MakeInt(int64_t(raw)) : MakeInt(int64_t(int32_t(raw)));
        }
        // These types turn each byte into one character through the ANSI conversion.
        case kRegNone: case kRegBinary: case kRegLink: return NewString(e, UnitsOf(bytes, false));
        case kRegMultiString: return MultiStrings(e, UnitsOf(bytes, true));
        default: {
            std::u16string units = UnitsOf(bytes, wide);
            size_t nul = units.find(u'\0');
            // A single string ends at its first NUL unit, or at the end of the data when there is
            // none.
            return NewString(e, std::u16string_view(units).substr(0, nul));
        }
    }
}

std::string TerminatedForRegistry(uint32_t type, std::string bytes) {
    if (!IsWideStringType(type)) return bytes;
    // Pads an odd length so that the tail checks below look at whole UTF-16 units.
    if (bytes.size() % 2) bytes.push_back('\0');
    auto endsWithZeroUnits = [&](size_t count) {
        if (bytes.size() < 2 * count) return false;
        for (size_t i = bytes.size() - 2 * count; i < bytes.size(); ++i)
            if (bytes[i] != '\0') return false;
        return true;
    };
    if (!endsWithZeroUnits(1)) bytes.append(2, '\0');
    // Example: type 7 with the bytes 41 00 becomes 41 00 00 00 after the first check and 41 00 00
    // 00 00 00 after this one, so the list ends with an empty string.
    if (type == kRegMultiString && !endsWithZeroUnits(2)) bytes.append(2, '\0');
    return bytes;
}

}  // namespace vantor::hostlib

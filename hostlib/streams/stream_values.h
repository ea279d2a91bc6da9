// What the two stream classes share: the bytes that write, writeString and
// writeUnicodeString produce from script values, little-endian numbers, and whole-file
// reading and writing by script path.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/script_class.h"

namespace vantor::hostlib {

// write: booleans and integers as 4 bytes (low 32 bits), strings as ANSI bytes, floats as
// 8 bytes; with buffersToo an open StringStream as its whole content; others skipped.
std::string WriteBytes(nerva::CScriptEngine& engine, const nerva::CArgBlock& args, bool buffersToo);
// writeString: each argument's text as ANSI bytes and a NUL.
std::string NulTerminatedTexts(nerva::CScriptEngine& engine, const nerva::CArgBlock& args);
// writeUnicodeString: each argument's text as UTF-16LE units and a zero unit.
std::string ZeroTerminatedUnits(nerva::CScriptEngine& engine, const nerva::CArgBlock& args);

template <typename T>
T LittleEndian(const uint8_t* bytes) {
    static_assert(std::endian::native == std::endian::little, "the stream classes assume a little-endian host");
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
std::string LittleEndianBytes(T value) {
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// The low byte a put or unget argument gives: an integer's, or a non-empty string's first
// code unit's; -1 for anything else.
int ByteArgument(const nerva::CScriptValue& value, bool stringsToo);

// A position written to getPos, putPos or pos: floats truncated, other kinds 0; -1 (ignore)
// for negative values.
int64_t PositionArgument(nerva::CScriptEngine& engine, const nerva::CScriptValue& value);

bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>& bytes);
bool WriteWholeFile(std::u16string_view path, std::string_view bytes);

}  // namespace vantor::hostlib

// The data of a RegValue between script values and the bytes the registry stores.
//
// String types (1 string, 2 expandable string, 7 multi-string) are kept as the wide-character
// API stores them, UTF-16LE, so text outside the ANSI code page survives a round trip; every
// other type keeps bytes, and text written into it is ANSI. Numbers are 4 bytes (integers,
// low 32 bits) or 8 bytes (floats) in either case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/value.h"

namespace vantor::hostlib {

enum RegistryType : uint32_t {
    kRegNone = 0, kRegString = 1, kRegExpandString = 2, kRegBinary = 3, kRegDword = 4, kRegDwordBigEndian = 5,
    kRegLink = 6, kRegMultiString = 7, kRegResourceList = 8,
};

bool IsWideStringType(uint32_t type);

// What writing `data` stores: nothing for values of other kinds.
std::optional<std::string> DataFromScript(nerva::CScriptEngine& engine, uint32_t type, const nerva::CScriptValue& value);
// What reading `data` gives; undefined where the rules say so. Never reads past the bytes.
nerva::CScriptValue DataToScript(nerva::CScriptEngine& engine, uint32_t type, const std::string& bytes);
// The bytes to hand to the registry: strings end with their terminator, multi-strings with
// an empty one as well, added only where missing.
std::string TerminatedForRegistry(uint32_t type, std::string bytes);

}  // namespace vantor::hostlib

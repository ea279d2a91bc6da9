// Text between script strings (UTF-16 code units) and the system: the wide-character form the
// file and registry classes hand to Windows, so names outside the ANSI code page survive, and
// the narrow ANSI form where a class's texts are defined as ANSI bytes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace vantor::hostlib {

// The code units of a string value; empty for any other value. On Windows wchar_t is a
// UTF-16 unit, so the result goes straight to the W functions.
std::wstring WideText(const nerva::CScriptValue& value);
nerva::CScriptValue FromWide(nerva::CScriptEngine& engine, std::wstring_view text);

bool IsString(const nerva::CScriptValue& value);
bool IsInteger(const nerva::CScriptValue& value);

}  // namespace vantor::hostlib

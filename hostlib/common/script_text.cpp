/*
 * Converts between script strings and wide strings by copying each UTF-16 code unit into a wchar_t
 * or back, with no code-page conversion, and tests a value's tag for string or integer.
 */
#include "hostlib/common/script_text.h"

#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

std::wstring WideText(const nerva::CScriptValue& value) {
    std::u16string_view units = nerva::View(value);
    return std::wstring(units.begin(), units.end());
}

nerva::CScriptValue FromWide(nerva::CScriptEngine& engine, std::wstring_view text) {
    std::u16string units(text.size(), u'\0');
    // Each wchar_t is narrowed to a char16_t one unit at a time; on Windows both are 16 bits, so
    // nothing is lost.
    for (size_t i = 0; i < text.size(); ++i) units[i] = char16_t(text[i]);
    return nerva::NewString(engine, units);
}

bool IsString(const nerva::CScriptValue& value) { return value.tag == nerva::TagString; }
bool IsInteger(const nerva::CScriptValue& value) { return value.tag == nerva::TagInteger; }

}  // namespace vantor::hostlib

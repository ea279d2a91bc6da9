/*
 * Builds owned VARIANTs of four fixed types. They are read back through VariantChangeType into a
 * temporary, so any convertible type can be read as text, integer, real or bool, with nullopt when
 * the system coercion fails.
 */
#include "framework/variant.h"

namespace vantor::fw {

CVariant CVariant::Text(std::wstring_view text) {
    CVariant v;
    v.v_.vt = VT_BSTR;
    // Copies exactly size characters, so embedded null characters survive in the BSTR.
    v.v_.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    return v;
}

CVariant CVariant::Int(long value) {
    CVariant v;
    v.v_.vt = VT_I4;
    v.v_.lVal = value;
    return v;
}

CVariant CVariant::Real(double value) {
    CVariant v;
    v.v_.vt = VT_R8;
    v.v_.dblVal = value;
    return v;
}

CVariant CVariant::Bool(bool value) {
    CVariant v;
    v.v_.vt = VT_BOOL;
    v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

namespace {

bool Coerce(const VARIANT& in, VARTYPE type, VARIANT& out) {
    VariantInit(&out);
    return SUCCEEDED(VariantChangeType(&out, const_cast<VARIANT*>(&in), 0, type));
}

}  // namespace

std::optional<std::wstring> CVariant::AsText() const {
    VARIANT t;
    if (!Coerce(v_, VT_BSTR, t)) return std::nullopt;
    std::wstring s(t.bstrVal ? t.bstrVal : L"", t.bstrVal ? SysStringLen(t.bstrVal) : 0);
    // Only the BSTR result owns memory; the scalar conversions below need no VariantClear.
    VariantClear(&t);
    return s;
}

std::optional<long> CVariant::AsInt() const {
    VARIANT t;
    if (!Coerce(v_, VT_I4, t)) return std::nullopt;
    return t.lVal;
}

std::optional<double> CVariant::AsReal() const {
    VARIANT t;
    if (!Coerce(v_, VT_R8, t)) return std::nullopt;
    return t.dblVal;
}

std::optional<bool> CVariant::AsBool() const {
    VARIANT t;
    if (!Coerce(v_, VT_BOOL, t)) return std::nullopt;
    // VARIANT_TRUE is -1, so any nonzero value reads as true.
    return t.boolVal != VARIANT_FALSE;
}

}  // namespace vantor::fw

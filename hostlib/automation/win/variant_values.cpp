/*
 * Converts between script values and COM VARIANTs for the automation classes. ToVariant maps
 * scalars, strings, arrays, Date objects, wrapped ActiveXObjects and byte buffers, leaving the
 * variant empty for anything else; the caller owns and clears what it fills. FromVariant unwraps
 * one level of by-reference variant, turns one-dimensional string or variant safe arrays into
 * script arrays and other safe arrays into byte buffers, wraps interfaces as ActiveXObject, and
 * sends any type it does not list through a change to BSTR. Dates move between OLE day counts and
 * milliseconds since 1970 through the two constants below.
 */
#include "hostlib/automation/win/variant_values.h"

#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "hostlib/common/byte_buffer.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Length-counted, so NULs inside the text survive.
BSTR NewBstr(std::u16string_view text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), UINT(text.size()));
}

// A zero-based byte vector; if the data cannot be accessed the array is still returned, without
// the bytes copied in.
SAFEARRAY* BytesArray(std::span<const uint8_t> bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    if (!array) return nullptr;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    return array;
}

// An array whose element 0 is a string becomes an array of strings, any other an array of
// variants; missing elements are null strings or empty variants.
bool ScriptArrayToVariant(CScriptEngine& e, CScriptArray* a, VARIANT& out) {
    // Arrays longer than the cap give no variant at all, and out stays as the caller set it.
    if (a->length > kMaxSafeArrayElements) return false;
    CScriptValue* first = GetElement(a, 0);
    // Only element 0 decides the type: ["a", 5] becomes a string array holding "a" and "5".
    bool strings = first && first->tag == TagString;
    SAFEARRAY* array = SafeArrayCreateVector(strings ? VT_BSTR : VT_VARIANT, 0, ULONG(a->length));
    if (!array) return false;
    for (uint64_t i = 0; i < a->length; ++i) {
        CScriptValue* element = GetElement(a, i);
        LONG index = LONG(i);
        if (strings) {
            if (!element) continue;
            BSTR text = NewBstr(View(ToString(e, *element)));
            // SafeArrayPutElement stores its own copy of the string, so the local one is freed
            // right after.
            SafeArrayPutElement(array, &index, text);
            SysFreeString(text);
        } else {
            VARIANT v;
            VariantInit(&v);
            if (element) ToVariant(e, *element, v);
            SafeArrayPutElement(array, &index, &v);
            VariantClear(&v);
        }
    }
    out.vt = VT_ARRAY | (strings ? VT_BSTR : VT_VARIANT);
    out.parray = array;
    return true;
}

// Elements over all dimensions times the element size, refused when it overflows the caps.
bool SafeArrayBytes(SAFEARRAY* array, uint64_t& elements, uint64_t& bytes) {
    // Checked after every dimension: dimensions of 1000 and 2000 give 2000000 elements, and with
    // 4-byte elements 8000000 bytes, which must stay within kMaxSafeArrayBytes.
    elements = 1;
    for (UINT d = 0; d < array->cDims; ++d) {
        elements *= array->rgsabound[d].cElements;
        if (elements > kMaxSafeArrayBytes) return false;
    }
    bytes = elements * array->cbElements;
    return bytes <= kMaxSafeArrayBytes;
}

CScriptValue ListFromSafeArray(CScriptEngine& e, SAFEARRAY* array, VARTYPE type) {
    // Only the first dimension is read; if the bound calls fail the defaults give a count of 0.
    // Bounds 1 to 3 give three elements, stored at script indices 0 to 2.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    uint64_t count = upper >= lower ? uint64_t(int64_t(upper) - lower + 1) : 0;
    if (count > kMaxSafeArrayElements) return MakeUndefined();
    CScriptValue list = NewArrayValue(e, 0);
    for (uint64_t i = 0; i < count; ++i) {
        LONG index = LONG(lower + int64_t(i));
        VARIANT element;
        VariantInit(&element);
        if (type == VT_BSTR) {
            BSTR text = nullptr;
            // A string element is fetched as a bare BSTR and placed in the variant, so the
            // VariantClear below frees it.
            if (SUCCEEDED(SafeArrayGetElement(array, &index, &text))) element.vt = VT_BSTR, element.bstrVal = text;
        } else {
            SafeArrayGetElement(array, &index, &element);
        }
        PutElement(e, list.a, i, FromVariant(e, element));
        // The length grows with each stored element.
        list.a->length = i + 1;
        VariantClear(&element);
    }
    return list;
}

CScriptValue FromSafeArray(CScriptEngine& e, SAFEARRAY* array, VARTYPE type) {
    if (!array) return MakeUndefined();
    // Every other shape, including multi-dimensional arrays and element types other than string or
    // variant, is copied out as its raw bytes into a byte buffer.
    if (array->cDims == 1 && (type == VT_BSTR || type == VT_VARIANT)) return ListFromSafeArray(e, array, type);
    uint64_t elements, bytes;
    if (!SafeArrayBytes(array, elements, bytes)) return MakeUndefined();
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return MakeUndefined();
    CScriptValue stream = MakeByteBuffer(e, std::span(static_cast<const uint8_t*>(data), size_t(bytes)));
    SafeArrayUnaccessData(array);
    return stream;
}

// QueryInterface adds a reference and WrapDispatch adds its own, so the one from QueryInterface is
// released here.
CScriptValue FromUnknown(CScriptEngine& e, IUnknown* unknown) {
    if (!unknown) return MakeUndefined();
    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return MakeUndefined();
    CScriptValue object = WrapDispatch(e, dispatch);
    dispatch->Release();
    return object;
}

// Days since 1899-12-30 and milliseconds since 1970 meet at 25569 days.
constexpr double kDaysTo1970 = 25569.0;
// Milliseconds per day, for the Date conversions in both directions.
constexpr double kMsPerDay = 86400000.0;

}  // namespace

void ToVariant(CScriptEngine& e, const CScriptValue& value, VARIANT& out) {
    VariantInit(&out);
    switch (value.tag) {
        // Undefined and null both become VT_NULL.
        case TagUndefined: case TagNull: out.vt = VT_NULL; return;
        // A script integer keeps all its bits: 64-bit when it does not fit in 32.
        case TagInteger:
            if (value.i >= INT32_MIN && value.i <= INT32_MAX)
                out.vt = VT_I4, out.lVal = LONG(value.i);
            else
                out.vt = VT_I8, out.llVal = value.i;
            return;
        case TagBoolean: out.vt = VT_BOOL, out.boolVal = value.i ? VARIANT_TRUE : VARIANT_FALSE; return;
        case TagFloat: out.vt = VT_R8, out.dblVal = value.f; return;
        case TagNaN: out.vt = VT_R8, out.dblVal = std::numeric_limits<double>::quiet_NaN(); return;
        case TagString: out.vt = VT_BSTR, out.bstrVal = NewBstr(View(value)); return;
        case TagArray: ScriptArrayToVariant(e, value.a, out); return;
        default: break;
    }
    if (value.tag == TagHost && value.h->data && value.h->cls == ClassByGlobalName(e, "Date")) {
        // A Date's native data is its millisecond count as a double: 0 becomes day 25569.0, and
        // 86400000 becomes 25570.0.
        out.vt = VT_DATE, out.date = *static_cast<const double*>(value.h->data) / kMsPerDay + kDaysTo1970;
        return;
    }
    if (IDispatch* dispatch = DispatchOf(e, value)) {
        // The variant gets its own reference, which clearing it later releases.
        dispatch->AddRef();
        out.vt = VT_DISPATCH, out.pdispVal = dispatch;
        return;
    }
    if (IsByteBuffer(value)) {
        std::span<const uint8_t> bytes = ByteBufferBytes(value);
        // An empty buffer, like any value no case matches, leaves the variant VT_EMPTY.
        if (bytes.empty()) return;
        if (SAFEARRAY* array = BytesArray(bytes)) out.vt = VT_ARRAY | VT_UI1, out.parray = array;
    }
}

CScriptValue FromVariant(CScriptEngine& e, const VARIANT& in) {
    const VARIANT* v = &in;
    // Only one level of by-reference variant is followed.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    VARTYPE type = v->vt;
    // A by-reference array is reached through pparray.
    if (type & VT_ARRAY) return FromSafeArray(e, (type & VT_BYREF) ? *v->pparray : v->parray, VARTYPE(type & VT_TYPEMASK));
    switch (type) {
        case VT_EMPTY: return MakeUndefined();
        case VT_NULL: return MakeNull();
        case VT_I1: return MakeInt(v->cVal);
        case VT_UI1: return MakeInt(v->bVal);
        case VT_I2: return MakeInt(v->iVal);
        case VT_UI2: return MakeInt(v->uiVal);
        case VT_I4: case VT_INT: return MakeInt(v->lVal);
        case VT_UI4: case VT_UINT: return MakeInt(v->ulVal);
        case VT_I8: return MakeInt(v->llVal);
        // Read as signed, so values above the largest int64 come out negative.
        case VT_UI8: return MakeInt(int64_t(v->ullVal));
        case VT_ERROR: return MakeInt(v->scode);
        case VT_R4: return MakeFloat(v->fltVal);
        case VT_R8: return MakeFloat(v->dblVal);
        // Currency is a count of ten-thousandths: 25000 gives 2.5.
        case VT_CY: return MakeFloat(double(v->cyVal.int64) / 10000.0);
        // Day 25570.5 is 1.5 days past 1970, giving 129600000 milliseconds.
        case VT_DATE: return MakeFloat((v->date - kDaysTo1970) * kMsPerDay);
        case VT_BSTR:
            // A null BSTR becomes an empty string.
            return NewString(e, std::u16string_view(reinterpret_cast<const char16_t*>(v->bstrVal ? v->bstrVal : L""),
                                                    v->bstrVal ? SysStringLen(v->bstrVal) : 0));
        case VT_BOOL: return MakeBool(v->boolVal != VARIANT_FALSE);
        case VT_DISPATCH: return FromUnknown(e, v->pdispVal);
        case VT_UNKNOWN: return FromUnknown(e, v->punkVal);
        case VT_BYREF | VT_I4: return v->plVal ? MakeInt(*v->plVal) : MakeUndefined();
        case VT_BYREF | VT_BOOL: return v->pboolVal ? MakeBool(*v->pboolVal != VARIANT_FALSE) : MakeUndefined();
        case VT_BYREF | VT_BSTR: {
            VARIANT copy;
            VariantInit(&copy);
            if (!v->pbstrVal) return MakeUndefined();
            // The copy borrows the referenced string without clearing it, so that string is not
            // freed here.
            copy.vt = VT_BSTR, copy.bstrVal = *v->pbstrVal;
            return FromVariant(e, copy);
        }
        default: {
            VARIANT changed;
            VariantInit(&changed);
            // Any type not listed is converted to text first; if that fails the result is
            // undefined.
            if (FAILED(VariantChangeType(&changed, const_cast<VARIANT*>(v), 0, VT_BSTR))) return MakeUndefined();
            CScriptValue text = FromVariant(e, changed);
            VariantClear(&changed);
            return text;
        }
    }
}

}  // namespace vantor::hostlib

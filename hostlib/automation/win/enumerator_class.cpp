// Enumerator: walks a COM collection through the enumerator its _NewEnum member hands out.
// The enumerator interface stays in the instance's native data; scripts never see it.
#include <windows.h>
#include <oleauto.h>

#include "hostlib/automation/automation_classes.h"
#include "hostlib/automation/win/variant_values.h"
#include "hostlib/common/class_glue.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The same one-list scheme as ActiveXObject: enum order and registered names match.
#define ENUMERATOR_METHODS(X) X(atEnd) X(item) X(moveFirst) X(moveNext)

enum Member {
#define AS_ENUM(name) k_##name,
    ENUMERATOR_METHODS(AS_ENUM)
#undef AS_ENUM
};

// count is read from Count once at construction and position only moves with moveNext and
// moveFirst; atEnd compares the two. items holds one owned reference.
struct EnumeratorData {
    IEnumVARIANT* items = nullptr;
    int64_t count = 0;
    int64_t position = 0;
    ~EnumeratorData() {
        if (items) items->Release();
    }
};

// Calls a member with no arguments and without exception information; out is initialized before
// the call.
bool GetMember(IDispatch* dispatch, DISPID id, VARIANT& out) {
    DISPPARAMS none{};
    VariantInit(&out);
    return SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                      &out, nullptr, nullptr));
}

// The collection's _NewEnum result may come as IUnknown or IDispatch; the enumerator interface is
// asked of it, then the variant is cleared, dropping the temporary reference while items keeps its
// own.
IEnumVARIANT* NewEnum(IDispatch* dispatch) {
    VARIANT made;
    if (!GetMember(dispatch, DISPID_NEWENUM, made)) return nullptr;
    IUnknown* unknown = made.vt == VT_UNKNOWN ? made.punkVal : made.vt == VT_DISPATCH ? made.pdispVal : nullptr;
    IEnumVARIANT* items = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)))) items = nullptr;
    VariantClear(&made);
    return items;
}

// Reads Count by name; any failure gives 0, so atEnd is true at once.
int64_t CountOf(IDispatch* dispatch) {
    OLECHAR name[] = L"Count";
    LPOLESTR names[] = {name};
    DISPID id;
    VARIANT count;
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) || !GetMember(dispatch, id, count))
        return 0;
    VARIANT asInteger;
    VariantInit(&asInteger);
    // Any value convertible to a 64-bit integer counts, so a Count returned as the text "3" gives
    // 3.
    int64_t n = SUCCEEDED(VariantChangeType(&asInteger, &count, 0, VT_I8)) ? asInteger.llVal : 0;
    VariantClear(&count);
    return n;
}

// Fetches one element, advancing the COM enumerator; position is not changed here.
CScriptValue NextItem(CScriptEngine& e, EnumeratorData& data) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    // End of the collection or an error gives undefined.
    if (data.items->Next(1, &item, &fetched) != S_OK || fetched != 1) return MakeUndefined();
    CScriptValue value = FromVariant(e, item);
    VariantClear(&item);
    return value;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Enumerator]");
        return 1;
    }
    auto* data = static_cast<EnumeratorData*>(self);
    if (!data) return 0;
    switch (MemberIndex(cls->classData, atom)) {
        case k_atEnd: *result = MakeBool(data->position >= data->count); return 1;
        case k_item: *result = NextItem(e, *data); return 1;
        // Rewinds the COM enumerator and the counter together.
        case k_moveFirst:
            data->items->Reset();
            data->position = 0;
            return 1;
        case k_moveNext: ++data->position; return 1;
        default: return 0;
    }
}

// The argument must be an ActiveXObject whose collection hands out an enumerator; otherwise the
// result stays null.
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    IDispatch* collection = DispatchOf(e, args[0]);
    if (!collection) return;
    IEnumVARIANT* items = NewEnum(collection);
    if (!items) return;
    auto* data = new EnumeratorData;
    data->items = items;
    data->count = CountOf(collection);
    DefineHostValue(e, result, cls, data);
}

}  // namespace

// No property hook: an Enumerator has methods only.
void RegisterEnumerator(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        ENUMERATOR_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &Construct, &CallAsConstructor, &ReleaseAs<EnumeratorData>}, {"Enumerator"});
}

}  // namespace vantor::hostlib

// ActiveXObject: a COM automation object driven by member name. Names are bound through
// IDispatch::GetIDsOfNames once per object and name; calls, property reads and property
// writes go through IDispatch::Invoke with the generic conversions of variant_values.h.
// Failures are traced (the exception's source, description and help file when the object
// raised one) and give undefined; nothing raises a script error.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostlib/automation/automation_classes.h"
#include "hostlib/automation/win/variant_values.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/common/win/system_error.h"
#include "port/code_page.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

// Defined with the Enumerator class; RegisterAutomationClasses calls it so both classes are
// registered together.
void RegisterEnumerator(CScriptEngine& engine);

namespace {

// One list feeds both the enum below and the names handed to DefineHostClass, in the same order,
// so a MemberIndex result compares directly with the k_ values.
#define ACTIVEX_MEMBERS(X) X(register) X(unregister) X(GetTypeInfoCount)

enum Member {
#define AS_ENUM(name) k_##name,
    ACTIVEX_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

// Cached for names GetIDsOfNames refused, so a missing name is not asked for again.
constexpr DISPID kUnknownName = DISPID_UNKNOWN;

// Native data of one instance; it owns one reference on dispatch and releases it when destroyed.
struct ActiveXData {
    IDispatch* dispatch = nullptr;
    std::unordered_map<uint32_t, DISPID> ids;  // by atom; kUnknownName for names the object lacks
    ~ActiveXData() {
        if (dispatch) dispatch->Release();
    }
};

// Joins OLE once per thread; the flag is set even when OleInitialize fails, so a failure is not
// retried.
void EnsureOle() {
    thread_local bool joined = false;
    if (joined) return;
    OleInitialize(nullptr);
    joined = true;
}

// A null BSTR gives an empty text; the length comes from SysStringLen, so NULs inside the string
// are kept before the ANSI conversion.
std::string Narrow(BSTR text) {
    if (!text) return "";
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

// For DISP_E_EXCEPTION the object may defer filling the exception, so the fill-in runs before the
// texts are read; other codes go through ReportSystemError, which leaves the text in e.message.
// The three strings are freed on both paths.
void TraceFailure(CScriptEngine& e, HRESULT hr, EXCEPINFO& exception) {
    if (hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        Trace(e, Narrow(exception.bstrSource) + ":" + Narrow(exception.bstrDescription) + ". See also: " +
                     Narrow(exception.bstrHelpFile) + ".");
    } else {
        ReportSystemError(e, uint32_t(hr));
        Trace(e, e.message);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

// The DISPID for an atom is cached whether the object knows the name or not, so GetIDsOfNames runs
// at most once per name and object.
DISPID MemberId(CScriptEngine& e, ActiveXData& data, uint32_t atom) {
    if (auto found = data.ids.find(atom); found != data.ids.end()) return found->second;
    std::u16string name = AnsiToWide(AtomName(e, atom));
    std::wstring wide(name.begin(), name.end());
    LPOLESTR names[] = {wide.data()};
    DISPID id = kUnknownName;
    // A failed call stores kUnknownName even if id was written.
    if (FAILED(data.dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) id = kUnknownName;
    data.ids[atom] = id;
    return id;
}

// Invokes the member with the script arguments (given first to last, passed last to first as
// COM wants them); the result converted, or undefined after a traced failure.
CScriptValue Invoke(CScriptEngine& e, IDispatch* dispatch, DISPID id, WORD flags, const CScriptValue* args, int count) {
    // Arguments are stored in reverse: script arguments a, b, c land in values[2], values[1] and
    // values[0].
    std::vector<VARIANT> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ToVariant(e, args[i], values[size_t(count - 1 - i)]);
    // A property write needs the single named argument DISPID_PROPERTYPUT; putId must live until
    // Invoke returns.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{values.data(), nullptr, UINT(count), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) params.rgdispidNamedArgs = &putId, params.cNamedArgs = 1;
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT badArgument = 0;
    HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, &badArgument);
    // The argument variants are cleared whether or not the call succeeded, releasing the strings
    // and references ToVariant put in them.
    for (VARIANT& v : values) VariantClear(&v);
    if (FAILED(hr)) {
        TraceFailure(e, hr, exception);
        return MakeUndefined();
    }
    // The result is converted before it is cleared, since FromVariant reads its string or
    // interface.
    CScriptValue converted = FromVariant(e, result);
    VariantClear(&result);
    return converted;
}

// Loads the library the string names, calls the named entry with no arguments and unloads the
// library again; true only when the entry exists and returns S_OK.
bool CallServerEntry(const CScriptValue& library, const char* entry) {
    if (!IsString(library) || View(library).empty()) return false;
    HMODULE module = LoadLibraryW(WideText(library).c_str());
    if (!module) return false;
    using EntryFn = HRESULT(STDAPICALLTYPE*)();
    auto call = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
    bool done = call && call() == S_OK;
    FreeLibrary(module);
    return done;
}

// Order matters: toString and register/unregister are answered before self is checked, so they
// work without an instance; every other member needs native data.
int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object ActiveXObject]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    if (member == k_register || member == k_unregister) {
        *result = MakeBool(CallServerEntry(args[0], member == k_register ? "DllRegisterServer" : "DllUnregisterServer"));
        return 1;
    }
    auto* data = static_cast<ActiveXData*>(self);
    if (!data) return 0;
    if (member == k_GetTypeInfoCount) {
        UINT count = 0;
        *result = SUCCEEDED(data->dispatch->GetTypeInfoCount(&count)) ? MakeInt(count) : MakeUndefined();
        return 1;
    }
    // A name the object lacks returns 0, as does a call on a value without native data.
    DISPID id = MemberId(e, *data, atom);
    if (id == kUnknownName) return 0;
    int count = args.Count() > 0 ? args.Count() : 0;
    *result = Invoke(e, data->dispatch, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args.Data() + 1, count);
    return 1;
}

// Reads invoke the member as a property get with no arguments; writes pass the new value as the
// only argument.
int Property(CScriptEngine& e, CScriptClass*, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* data = static_cast<ActiveXData*>(self);
    if (!data) return 0;
    DISPID id = MemberId(e, *data, atom);
    if (id == kUnknownName) return 0;
    if (!set) {
        *value = Invoke(e, data->dispatch, id, DISPATCH_PROPERTYGET, nullptr, 0);
        return 1;
    }
    // A value that wraps an ActiveXObject is stored by reference; anything else by value.
    WORD flags = DispatchOf(e, *value) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    Invoke(e, data->dispatch, id, flags, value, 1);
    return 1;
}

// A ProgID, else a class id in registry form; else the text is bound as a moniker name.
IDispatch* CreateDispatch(const std::wstring& name, HRESULT& hr) {
    CLSID clsid;
    IDispatch* dispatch = nullptr;
    // hr keeps the result of the last step tried, for the caller's error report.
    hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) hr = CLSIDFromString(name.c_str(), &clsid);
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&dispatch));
        return SUCCEEDED(hr) ? dispatch : nullptr;
    }
    hr = CoGetObject(name.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    return SUCCEEDED(hr) ? dispatch : nullptr;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    // The result stays null unless the argument is a non-empty string; a NUL inside it is refused
    // because the name is passed on as a NUL-ended wide string.
    if (!IsString(args[0]) || View(args[0]).empty() || View(args[0]).find(u'\0') != std::u16string_view::npos) return;
    EnsureOle();
    HRESULT hr;
    IDispatch* dispatch = CreateDispatch(WideText(args[0]), hr);
    if (!dispatch) {
        ReportSystemError(e, uint32_t(hr));
        return;
    }
    // The new object takes over the one reference CreateDispatch obtained.
    auto* data = new ActiveXData;
    data->dispatch = dispatch;
    DefineHostValue(e, result, cls, data);
}

}  // namespace

// Adds a reference of its own, so the caller keeps and must still release its own; undefined when
// the pointer is null or the class is not registered.
CScriptValue WrapDispatch(CScriptEngine& e, IDispatch* dispatch) {
    CScriptClass* cls = ClassByGlobalName(e, "ActiveXObject");
    if (!dispatch || !cls) return MakeUndefined();
    dispatch->AddRef();
    auto* data = new ActiveXData;
    data->dispatch = dispatch;
    CScriptValue object;
    DefineHostValue(e, &object, cls, data);
    return object;
}

// Returns the wrapped pointer only for host values of the ActiveXObject class that carry data,
// without adding a reference.
IDispatch* DispatchOf(CScriptEngine& e, const CScriptValue& value) {
    if (value.tag != TagHost || !value.h->data || value.h->cls != ClassByGlobalName(e, "ActiveXObject")) return nullptr;
    return static_cast<ActiveXData*>(value.h->data)->dispatch;
}

// The hooks are method, property, construct, call as constructor and release of ActiveXData;
// Enumerator is registered right after.
void RegisterAutomationClasses(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        ACTIVEX_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<ActiveXData>}, {"ActiveXObject"});
    RegisterEnumerator(e);
}

}  // namespace vantor::hostlib

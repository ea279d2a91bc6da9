// RegKey: an open registry key. All calls go through the wide-character registry functions,
// so key names, value names and string data outside the ANSI code page work. Failures give
// null, false or an empty array and leave the system's text in the engine's message buffer.
#include <windows.h>

#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/common/win/system_error.h"
#include "hostlib/registry/key_path.h"
#include "hostlib/registry/registry_classes.h"
#include "hostlib/registry/value_data.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Methods and properties share one Member enum built from these lists, so every property index
// comes after every method index, and Property's comparison with k_className relies on that.
#define REG_KEY_METHODS(X) \
    X(open) X(create) X(deleteKey) X(deleteValue) X(getSubkeyNames) X(getValues) X(getValue) X(write) X(clone)
#define REG_KEY_PROPERTIES(X) X(className) X(newCreated) X(lastWriteTime)

enum Member {
#define AS_ENUM(name) k_##name,
    REG_KEY_METHODS(AS_ENUM) REG_KEY_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// Registry key names are at most 255 characters.
constexpr DWORD kMaxKeyName = 256;

// Owns one open key handle, which the destructor closes. Every RegKey instance, a clone included,
// holds its own handle.
struct RegKeyData {
    HKEY key = nullptr;
    // Only create sets this, and only when it made the key rather than opening an existing one.
    bool newCreated = false;
    ~RegKeyData() {
        if (key) RegCloseKey(key);
    }
};

HKEY RootKey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegistryRoot::Users: return HKEY_USERS;
        case RegistryRoot::PerformanceData: return HKEY_PERFORMANCE_DATA;
        case RegistryRoot::DynData: return HKEY_DYN_DATA;
        // An unknown root gives no handle, which makes BaseAndSubKey fail.
        default: return nullptr;
    }
}

// Copies the text unit by unit. wchar_t is 16 bits on Windows, so the text is unchanged.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The key a path starts from and the sub-key below it: a root named in the path, else the key
// the method was called on (none on the class value).
bool BaseAndSubKey(const CScriptValue& path, RegKeyData* self, HKEY& base, std::wstring& subKey) {
    if (!IsString(path)) return false;
    KeyPath split = SplitKeyPath(View(path));
    // A path that names a root ignores the key the method was called on.
    base = split.root != RegistryRoot::None ? RootKey(split.root) : (self ? self->key : nullptr);
    subKey = Wide(split.subKey);
    // An embedded NUL would cut the C string that the registry functions receive, so such paths
    // are refused.
    return base != nullptr && subKey.find(L'\0') == std::wstring::npos;
}

bool Failed(CScriptEngine& e, LSTATUS status) {
    if (status == ERROR_SUCCESS) return false;
    // Only a failure touches the engine's message buffer; success leaves it as it was.
    ReportSystemError(e, uint32_t(status));
    return true;
}

// The new instance takes over the handle, and RegKeyData's destructor closes it.
CScriptValue NewKey(CScriptEngine& e, CScriptClass* cls, HKEY key, bool newCreated) {
    auto* data = new RegKeyData;
    data->key = key;
    data->newCreated = newCreated;
    CScriptValue v;
    DefineHostValue(e, &v, cls, data);
    return v;
}

CScriptValue Open(CScriptEngine& e, CScriptClass* cls, RegKeyData* self, const CArgBlock& args) {
    HKEY base;
    std::wstring subKey;
    if (!BaseAndSubKey(args[0], self, base, subKey)) return MakeNull();
    // A non-integer second argument opens with kAllAccess; an integer is passed through as the raw
    // access mask.
    REGSAM access = args[1].tag == TagInteger ? REGSAM(args[1].u) : kAllAccess;
    HKEY key = nullptr;
    if (Failed(e, RegOpenKeyExW(base, subKey.c_str(), 0, access, &key))) return MakeNull();
    return NewKey(e, cls, key, false);
}

CScriptValue Create(CScriptEngine& e, CScriptClass* cls, RegKeyData* self, const CArgBlock& args) {
    HKEY base;
    std::wstring subKey;
    if (!BaseAndSubKey(args[0], self, base, subKey)) return MakeNull();
    // Without a string class argument, the class text "REG_SZ" is stored with the key.
    std::wstring className = IsString(args[1]) ? WideText(args[1]) : L"REG_SZ";
    // Unlike open, create takes an index that AccessMaskOfIndex turns into a mask. A missing index
    // counts as 0.
    REGSAM access = AccessMaskOfIndex(args[2].tag == TagInteger ? args[2].i : 0);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (Failed(e, RegCreateKeyExW(base, subKey.c_str(), 0, className.data(), REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, &disposition)))
        return MakeNull();
    // disposition tells whether the key was made or merely opened; only a new key sets newCreated.
    return NewKey(e, cls, key, disposition == REG_CREATED_NEW_KEY);
}

bool DeleteKey(CScriptEngine& e, RegKeyData* self, const CArgBlock& args) {
    HKEY base;
    std::wstring subKey;
    if (!BaseAndSubKey(args[0], self, base, subKey)) return false;
    // RegDeleteKeyW removes only a key that has no sub-keys.
    return !Failed(e, RegDeleteKeyW(base, subKey.c_str()));
}

CScriptValue SubkeyNames(CScriptEngine& e, RegKeyData& self) {
    CScriptValue list = NewArrayValue(e, 0);
    for (DWORD i = 0;; ++i) {
        wchar_t name[kMaxKeyName + 1];
        // Leaves room for the longest name plus its NUL. length comes back as the name's character
        // count without the NUL.
        DWORD length = kMaxKeyName + 1;
        LSTATUS status = RegEnumKeyExW(self.key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Indexes run from 0 until the registry reports no more items, so each array index equals
        // its enumeration index.
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            Failed(e, status);
            // Any other failure discards the names gathered so far.
            return NewArrayValue(e, 0);
        }
        // A name that could not be read leaves its element undefined.
        PutElement(e, list.a, i, status == ERROR_SUCCESS ? FromWide(e, {name, length}) : MakeUndefined());
        list.a->length = i + 1;
    }
    return list;
}

// Reads one value's type and data; the data buffer is sized by asking first, and asked again
// if the value grew in between.
bool QueryValue(HKEY key, const wchar_t* name, RegValueData& out, LSTATUS& status) {
    DWORD type = 0, size = 0;
    // This first call passes no buffer and only learns the size.
    status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    // ERROR_MORE_DATA means the value grew after the size was learned. size then holds the new
    // size, and the loop allocates again.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        out.bytes.assign(size, '\0');
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.bytes.data()), &size);
        if (status == ERROR_SUCCESS) {
            // On success the written size may be smaller than the buffer, so the bytes shrink to
            // it. The min keeps the length within the buffer.
            out.bytes.resize(std::min<size_t>(size, out.bytes.size()));
            out.type = type;
            return true;
        }
    }
    // Any other status, such as a missing value, ends the loop and leaves status for the caller to
    // report.
    return false;
}

CScriptValue GetValue(CScriptEngine& e, RegKeyData& self, const CArgBlock& args) {
    RegValueData value;
    std::wstring name;
    // Without a string argument the name pointer is null. That reads the key's unnamed default
    // value, and the RegValue gets no name.
    if (IsString(args[0])) {
        name = WideText(args[0]);
        value.hasName = true;
        value.name = std::u16string(View(args[0]));
    }
    LSTATUS status;
    if (!QueryValue(self.key, value.hasName ? name.c_str() : nullptr, value, status)) {
        Failed(e, status);
        return MakeNull();
    }
    // NewRegValue gives null when no RegValue class is registered.
    return NewRegValue(e, std::move(value));
}

CScriptValue Values(CScriptEngine& e, RegKeyData& self) {
    CScriptValue list = NewArrayValue(e, 0);
    DWORD maxName = 0;
    // Asks only for the length of the longest value name, in characters without its NUL, to size
    // the name buffer.
    if (Failed(e, RegQueryInfoKeyW(self.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                   nullptr, nullptr, nullptr)))
        return list;
    uint64_t n = 0;
    for (DWORD i = 0;; ++i) {
        // maxName + 2 leaves room for the NUL plus one unit.
        std::vector<wchar_t> name(maxName + 2);
        DWORD length = DWORD(name.size());
        LSTATUS status = RegEnumValueW(self.key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            Failed(e, status);
            // A failed enumeration keeps the values already collected.
            break;
        }
        RegValueData value;
        value.hasName = true;
        value.name.assign(name.begin(), name.begin() + length);
        // A value that cannot be read is skipped without a report. n, not i, indexes the list, so
        // the list has no gaps.
        if (!QueryValue(self.key, name.data(), value, status)) continue;
        PutElement(e, list.a, n, NewRegValue(e, std::move(value)));
        list.a->length = ++n;
    }
    return list;
}

bool Write(CScriptEngine& e, RegKeyData& self, const CArgBlock& args) {
    RegValueData* value = RegValueOf(args[0]);
    if (!value) return false;
    // Only this copy gets the missing terminators; the RegValue's own bytes stay as they were set.
    std::string bytes = TerminatedForRegistry(value->type, value->bytes);
    std::wstring name = Wide(value->name);
    if (name.find(L'\0') != std::wstring::npos) return false;
    // A RegValue without a name writes the key's default value through the null name.
    return !Failed(e, RegSetValueExW(self.key, value->hasName ? name.c_str() : nullptr, 0, value->type,
                                     reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())));
}

CScriptValue Clone(CScriptEngine& e, CScriptClass* cls, RegKeyData& self) {
    HKEY key = nullptr;
    // Opening a null sub-key gives a second handle to the same key, always with full access, so
    // the clone lives and closes apart from the original.
    if (Failed(e, RegOpenKeyExW(self.key, nullptr, 0, kAllAccess, &key))) return MakeNull();
    return NewKey(e, cls, key, false);
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object RegKey]");
        return 1;
    }
    auto* key = static_cast<RegKeyData*>(self);
    // Looks the member up once, so the class-value check below and the switch use the same index.
    int member = MemberIndex(cls->classData, atom);
    // On the class value only the members that take a rooted path work.
    if (!key && member != k_open && member != k_create && member != k_deleteKey) return 0;
    switch (member) {
        case k_open: *result = Open(e, cls, key, args); return 1;
        case k_create: *result = Create(e, cls, key, args); return 1;
        case k_deleteKey: *result = MakeBool(DeleteKey(e, key, args)); return 1;
        case k_deleteValue: {
            std::wstring name = WideText(args[0]);
            // Only a string name without NUL is passed to RegDeleteValueW; any other argument
            // gives false without a report.
            bool ok = IsString(args[0]) && name.find(L'\0') == std::wstring::npos &&
                      !Failed(e, RegDeleteValueW(key->key, name.c_str()));
            *result = MakeBool(ok);
            return 1;
        }
        case k_getSubkeyNames: *result = SubkeyNames(e, *key); return 1;
        case k_getValues: *result = Values(e, *key); return 1;
        case k_getValue: *result = GetValue(e, *key, args); return 1;
        case k_write: *result = MakeBool(Write(e, *key, args)); return 1;
        case k_clone: *result = Clone(e, cls, *key); return 1;
        default: return 0;
    }
}

CScriptValue ClassName(CScriptEngine& e, RegKeyData& key) {
    wchar_t name[MAX_PATH + 1];
    // The length goes in as the buffer size in characters and comes back as the class text's
    // length without its NUL.
    DWORD length = MAX_PATH + 1;
    if (Failed(e, RegQueryInfoKeyW(key.key, name, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr)))
        return MakeNull();
    return FromWide(e, {name, length});
}

// Milliseconds since 1970 as a floating-point number, 0 on failure.
CScriptValue LastWriteTime(CScriptEngine& e, RegKeyData& key) {
    FILETIME written;
    if (Failed(e, RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &written)))
        return MakeFloat(0);
    uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // FILETIME counts 100-nanosecond ticks since 1601. Subtracting the number of ticks from 1601
    // to 1970 and dividing by 10 000 gives milliseconds, so a time one second into 1970, the
    // offset plus 10 000 000 ticks, gives 1000.
    return MakeFloat(double(int64_t(ticks) - 116444736000000000LL) / 10000.0);
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* key = static_cast<RegKeyData*>(self);
    if (!key) return 0;
    int member = MemberIndex(cls->classData, atom);
    // Method members lie before k_className, so they are not treated as properties. An unknown
    // name's negative index also fails here.
    if (member < k_className) return 0;
    // All three properties are read-only: assignments are accepted and ignored.
    if (set) return 1;
    switch (member) {
        case k_className: *value = ClassName(e, *key); return 1;
        case k_newCreated: *value = MakeBool(key->newCreated); return 1;
        // Only lastWriteTime reaches this branch.
        default: *value = LastWriteTime(e, *key); return 1;
    }
}

// Construction opens an existing key under a root named in the path.
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    // A path without a root gives null, because there is no key to resolve it against.
    if (!IsString(args[0]) || SplitKeyPath(View(args[0])).root == RegistryRoot::None) return;
    *result = Open(e, cls, nullptr, args);
}

}  // namespace

void RegisterRegKey(CScriptEngine& e) {
    // The names come from the same X-macro lists as the Member enum, so their order matches the
    // indexes MemberIndex is compared against.
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        REG_KEY_METHODS(AS_NAME) REG_KEY_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<RegKeyData>}, {"RegKey"});
}

// RegKey's getValue and getValues look up the RegValue class at call time. Without it, getValue
// gives null and getValues gives null elements.
void RegisterRegistryClasses(CScriptEngine& e) {
    RegisterRegValue(e);
    RegisterRegKey(e);
    RegisterIni(e);
}

}  // namespace vantor::hostlib

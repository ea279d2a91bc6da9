// URLShortcut: an Internet shortcut file through the system's shortcut object; `url` reads
// and writes the address (a missing protocol is guessed), `save` writes the file.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <intshcut.h>
#include <isguids.h>

#include <memory>
#include <string>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/shell/shell_classes.h"
#include "hostlib/shell/win/com_apartment.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

#define URL_SHORTCUT_MEMBERS(X) X(save) X(url)

enum Member {
#define AS_ENUM(name) k_##name,
    URL_SHORTCUT_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

// Holds one reference to each of two interfaces of a single Internet-shortcut object, and releases
// both in the destructor. path is the file that save writes to. The class is registered with
// ReleaseAs<UrlShortcutData>.
struct UrlShortcutData {
    IUniformResourceLocatorW* locator = nullptr;
    IPersistFile* file = nullptr;
    std::wstring path;
    ~UrlShortcutData() {
        if (file) file->Release();
        if (locator) locator->Release();
    }
};

CScriptValue Url(CScriptEngine& e, IUniformResourceLocatorW* locator) {
    wchar_t* url = nullptr;
    // GetURL returns S_FALSE when no address is set, so any result other than S_OK gives an empty
    // string. The returned buffer is copied and then freed with CoTaskMemFree.
    if (locator->GetURL(&url) != S_OK || !url) return NewString(e, u"");
    CScriptValue text = FromWide(e, url);
    CoTaskMemFree(url);
    return text;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* s = static_cast<UrlShortcutData*>(self);
    // s is null when the member is used on the class value itself rather than on an instance.
    if (!s || MemberIndex(cls->classData, atom) != k_url) return 0;
    if (!set) {
        *value = Url(e, s->locator);
        return 1;
    }
    std::wstring url = WideText(ToString(e, *value));
    // IURL_SETURL_FL_GUESS_PROTOCOL adds a scheme to an address written without one. Text with an
    // embedded NUL is dropped. Because the SetURL result is ignored, the assignment always reports
    // 1.
    if (url.find(L'\0') == std::wstring::npos) s->locator->SetURL(url.c_str(), IURL_SETURL_FL_GUESS_PROTOCOL);
    return 1;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object URLShortcut]");
        return 1;
    }
    auto* s = static_cast<UrlShortcutData*>(self);
    if (!s || MemberIndex(cls->classData, atom) != k_save) return 0;
    *result = MakeBool(SUCCEEDED(s->file->Save(s->path.c_str(), TRUE)));
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    std::wstring path = WideText(args[0]);
    if (!IsString(args[0]) || path.empty() || path.find(L'\0') != std::wstring::npos) return;
    // COM has to be initialised on this thread before CoCreateInstance is called.
    EnsureComApartment();
    // Every early return after this point frees the data, and its destructor releases whichever
    // interfaces were already obtained.
    auto data = std::make_unique<UrlShortcutData>();
    data->path = path;
    if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                                reinterpret_cast<void**>(&data->locator))) ||
        FAILED(data->locator->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&data->file))))
        return;
    // An existing file is loaded so that url shows its address, and a missing one starts empty.
    // The result of Load is ignored.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) data->file->Load(path.c_str(), STGM_READ);
    // Ownership of the data passes to the script value.
    DefineHostValue(e, result, cls, data.release());
}

}  // namespace

void RegisterUrlShortcut(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        URL_SHORTCUT_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<UrlShortcutData>}, {"URLShortcut"});
}

}  // namespace vantor::hostlib

// Shortcut: a shell link file through the system's link object. The object is loaded from
// the file when it exists and resolved without asking the user; `save` writes it back.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/shell/shell_classes.h"
#include "hostlib/shell/win/com_apartment.h"
#include "player/interaction.h"
#include "port/code_page.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// One list serves the enum and the registered names; save must stay first, since Property treats
// every index up to k_save as not a property.
#define SHORTCUT_MEMBERS(X)                                                                                 \
    X(save) X(arguments) X(description) X(fullName) X(hotKey) X(iconLocation) X(targetPath) X(windowStyle)   \
    X(workingDirectory)

enum Member {
#define AS_ENUM(name) k_##name,
    SHORTCUT_MEMBERS(AS_ENUM)
#undef AS_ENUM
};

// Characters the arguments getter may fill; LinkText adds one more for the closing NUL.
constexpr int kArgumentsCapacity = 4096;

struct ShortcutData {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    std::wstring path;
    // Releases the file interface before the link; either may be null when Construct stopped
    // early.
    ~ShortcutData() {
        if (file) file->Release();
        if (link) link->Release();
    }
};

// Reads a text through a getter that fills a buffer of the given capacity.
template <typename Get>
CScriptValue LinkText(CScriptEngine& e, int capacity, Get get) {
    std::vector<wchar_t> text(size_t(capacity) + 1, L'\0');
    if (FAILED(get(text.data(), capacity))) return NewString(e, u"");
    // The extra character past the capacity is forced to NUL, so the text ends even if the getter
    // filled the buffer without one; a failed getter gives an empty text.
    text.back() = L'\0';
    return FromWide(e, text.data());
}

std::string KeyName(uint16_t key, bool extended) {
    // GetKeyNameTextW wants the scan code in bits 16 to 23 and the extended-key flag in bit 24.
    LONG scan = LONG(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    if (extended) scan |= 1 << 24;
    wchar_t name[64] = L"";
    int n = GetKeyNameTextW(scan, name, int(std::size(name)));
    // With no key name, the key code itself is used as one character, which fits letters and
    // digits.
    if (n <= 0) return std::string(1, char(key));
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(name), size_t(n)));
}

// The link keeps the key code in the low byte and the modifier bits, which are those of the
// hot key text, in the high one.
CScriptValue HotKeyText(CScriptEngine& e, IShellLinkW* link) {
    WORD hotKey = 0;
    // A failed read shows as no hot key.
    if (FAILED(link->GetHotkey(&hotKey))) hotKey = 0;
    return FromNarrow(e, FormatHotKey({uint16_t(hotKey & 0xFF), uint16_t(hotKey >> 8)}, &KeyName));
}

void SetHotKeyText(CScriptEngine& e, IShellLinkW* link, const CScriptValue& value) {
    CHotKey parsed = ParseHotKey(WideToAnsi(View(ToString(e, value))));
    // A text with no key, or with none of Shift, Ctrl and Alt, leaves the current hot key as it
    // is.
    if (parsed.key == 0 || (parsed.modifiers & (HotShift | HotCtrl | HotAlt)) == 0) return;
    link->SetHotkey(WORD(parsed.key | parsed.modifiers << 8));
}

CScriptValue IconLocation(CScriptEngine& e, IShellLinkW* link) {
    wchar_t path[MAX_PATH] = L"";
    int index = 0;
    if (FAILED(link->GetIconLocation(path, MAX_PATH, &index))) return NewString(e, u"");
    // The path and icon index are joined by a comma, as in app.exe,3.
    return FromWide(e, std::wstring(path) + L"," + std::to_wstring(index));
}

void SetIconLocation(IShellLinkW* link, std::wstring text) {
    size_t comma = text.find(L',');
    // app.exe,3 gives path app.exe and index 3; with no comma the whole text is the path and the
    // index is 0.
    int index = comma == std::wstring::npos ? 0 : _wtoi(text.c_str() + comma + 1);
    link->SetIconLocation(text.substr(0, comma).c_str(), index);
}

// The target's file-system path through its item list (a link to a folder item that has no
// path gives an empty text).
CScriptValue TargetPath(CScriptEngine& e, IShellLinkW* link) {
    PIDLIST_ABSOLUTE items = nullptr;
    wchar_t path[MAX_PATH] = L"";
    if (SUCCEEDED(link->GetIDList(&items)) && items) {
        // A path that the item list cannot give leaves the text empty; the list is freed either
        // way.
        if (!SHGetPathFromIDListW(items, path)) path[0] = L'\0';
        CoTaskMemFree(items);
    }
    return FromWide(e, path);
}

CScriptValue ReadMember(CScriptEngine& e, ShortcutData& s, int member) {
    IShellLinkW* link = s.link;
    switch (member) {
        case k_arguments:
            return LinkText(e, kArgumentsCapacity, [&](wchar_t* b, int n) { return link->GetArguments(b, n); });
        case k_description:
            return LinkText(e, INFOTIPSIZE, [&](wchar_t* b, int n) { return link->GetDescription(b, n); });
        case k_fullName: return FromWide(e, s.path);
        case k_hotKey: return HotKeyText(e, link);
        case k_iconLocation: return IconLocation(e, link);
        case k_targetPath: return TargetPath(e, link);
        case k_windowStyle: {
            int show = 0;
            // Gives undefined when the show command cannot be read.
            return SUCCEEDED(link->GetShowCmd(&show)) ? MakeInt(show) : MakeUndefined();
        }
        default:
            // The default case serves workingDirectory, the last member.
            return LinkText(e, MAX_PATH, [&](wchar_t* b, int n) { return link->GetWorkingDirectory(b, n); });
    }
}

void WriteMember(CScriptEngine& e, ShortcutData& s, int member, const CScriptValue& value) {
    IShellLinkW* link = s.link;
    if (member == k_windowStyle) {
        // Values that are not integers are ignored.
        if (IsInteger(value)) link->SetShowCmd(int(value.i));
        return;
    }
    if (member == k_hotKey) return SetHotKeyText(e, link, value);
    std::wstring text = WideText(ToString(e, value));
    // Text holding a NUL is dropped, since the link would only see what comes before it.
    if (text.find(L'\0') != std::wstring::npos) return;
    switch (member) {
        case k_arguments: link->SetArguments(text.c_str()); break;
        case k_description: link->SetDescription(text.c_str()); break;
        case k_iconLocation: SetIconLocation(link, text); break;
        case k_targetPath: link->SetPath(text.c_str()); break;
        case k_workingDirectory: link->SetWorkingDirectory(text.c_str()); break;
        default: break;  // fullName is read-only
    }
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* s = static_cast<ShortcutData*>(self);
    int member = MemberIndex(cls->classData, atom);
    // Unknown atoms (-1) and save, which is a method, are left to other handlers.
    if (!s || member <= k_save) return 0;
    if (set)
        WriteMember(e, *s, member, *value);
    else
        *value = ReadMember(e, *s, member);
    return 1;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Shortcut]");
        return 1;
    }
    auto* s = static_cast<ShortcutData*>(self);
    if (!s || MemberIndex(cls->classData, atom) != k_save) return 0;
    *result = MakeBool(SUCCEEDED(s->file->Save(s->path.c_str(), TRUE)));
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    std::wstring path = WideText(args[0]);
    // The path must be a non-empty string without NUL; anything else gives null.
    if (!IsString(args[0]) || path.empty() || path.find(L'\0') != std::wstring::npos) return;
    EnsureComApartment();
    auto data = std::make_unique<ShortcutData>();
    data->path = path;
    // If either interface cannot be obtained, the unique_ptr frees the data and the result stays
    // null.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&data->link))) ||
        FAILED(data->link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&data->file))))
        return;
    // Loading happens only for an existing file; a missing or unreadable one still gives an
    // instance with an empty link, which save can then write to the path.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && SUCCEEDED(data->file->Load(path.c_str(), STGM_READ)))
        data->link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH);
    DefineHostValue(e, result, cls, data.release());
}

}  // namespace

// Property and Method share the member names; the release handler takes the ShortcutData that
// Construct handed over.
void RegisterShortcut(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        SHORTCUT_MEMBERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<ShortcutData>}, {"Shortcut"});
}

}  // namespace vantor::hostlib

// FontObject: a font described by face, size in points, colour and style, for the font
// dialog and for printing; getFonts lists the installed families.
#include <windows.h>

#include <map>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/dialogs/dialog_classes.h"
#include "hostlib/dialogs/win/font_object.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Order matches the names given at registration: k_name through k_underline are properties,
// k_getFonts the one method.
enum Member { k_name, k_size, k_color, k_bold, k_italic, k_underline, k_getFonts };

// lfFaceName holds LF_FACESIZE (32) wide characters, so 31 leaves room for the terminator; longer
// names are cut.
constexpr size_t kFaceLimit = 31;

// The FontObject class of each engine, used to recognise FontObject values and to create them for
// a given engine.
std::map<CScriptEngine*, CScriptClass*> g_classes;

// Runs when an engine frees the class; the entry is found by classData because no engine is passed
// here, then the member list is freed.
void ForgetClass(void* classData) {
    std::erase_if(g_classes, [&](const auto& entry) { return entry.second->classData == classData; });
    FreeMemberList(classData);
}

CFontData NewFontData() {
    CFontData data;
    // Other fields stay zero, so the weight is FW_DONTCARE and no style is set.
    data.font.lfCharSet = DEFAULT_CHARSET;
    return data;
}

CScriptValue Face(CScriptEngine& e, const LOGFONTW& font) { return FromWide(e, font.lfFaceName); }

void SetFace(LOGFONTW& font, const std::wstring& name) {
    size_t n = std::min(name.size(), kFaceLimit);
    std::copy_n(name.begin(), n, font.lfFaceName);
    font.lfFaceName[n] = L'\0';
}

int Property(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, int set, CScriptValue* v) {
    auto* font = static_cast<CFontData*>(data);
    int member = MemberIndex(cls->classData, atom);
    // Returns 0 for the class itself, which has no font data, for getFonts and for unknown atoms,
    // leaving them to Method or the engine.
    if (!font || member < k_name || member > k_underline) return 0;
    LOGFONTW& lf = font->font;
    if (!set) {
        switch (member) {
            case k_name: *v = Face(e, lf); break;
            case k_size: *v = MakeInt(font->points); break;
            case k_color: *v = MakeInt(font->color); break;
            // Any weight from FW_BOLD (700) up reads as bold.
            case k_bold: *v = MakeBool(lf.lfWeight >= FW_BOLD); break;
            case k_italic: *v = MakeBool(lf.lfItalic != 0); break;
            case k_underline: *v = MakeBool(lf.lfUnderline != 0); break;
        }
        return 1;
    }
    // Values of the wrong type for name, size and colour are ignored and the old value stays; the
    // styles take any value by its truth.
    switch (member) {
        case k_name:
            if (IsString(*v)) SetFace(lf, WideText(*v));
            break;
        case k_size:
            if (IsInteger(*v)) font->points = int32_t(v->i);
            break;
        case k_color:
            // Bits above 24 are dropped: 0x1FF8000 is stored as 0xFF8000.
            if (IsInteger(*v)) font->color = uint32_t(v->i) & 0xFFFFFF;
            break;
        case k_bold: lf.lfWeight = ToBoolean(*v) ? FW_BOLD : FW_NORMAL; break;
        case k_italic: lf.lfItalic = ToBoolean(*v); break;
        case k_underline: lf.lfUnderline = ToBoolean(*v); break;
    }
    return 1;
}

CScriptValue Families(CScriptEngine& e, const CArgBlock& args) {
    LOGFONTW query{};
    // An integer first argument picks the character set, cut to a byte, else every set; a string
    // second argument limits the enumeration to that face.
    query.lfCharSet = BYTE(IsInteger(args[0]) ? args[0].i : DEFAULT_CHARSET);
    if (IsString(args[1])) SetFace(query, WideText(args[1]));
    std::vector<std::wstring> names;
    HDC screen = GetDC(nullptr);
    // The callback returns 1 to keep enumerating; names keep the system's order and repeats are
    // not removed.
    EnumFontFamiliesExW(screen, &query, [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(font->lfFaceName);
        return 1;
    }, LPARAM(&names), 0);
    ReleaseDC(nullptr, screen);
    // No matches give null rather than an empty array.
    if (names.empty()) return MakeNull();
    CScriptValue array = NewArrayValue(e, 0);
    CValueRoot root(e, &array);
    for (size_t i = 0; i < names.size(); ++i) {
        PutElement(e, array.a, i, FromWide(e, names[i]));
        array.a->length = i + 1;
    }
    return array;
}

int Method(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object FontObject]");
        return 1;
    }
    if (MemberIndex(cls->classData, atom) != k_getFonts) return 0;
    *result = Families(e, args);
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    DefineHostValue(e, result, cls, new CFontData(NewFontData()));
}

}  // namespace

CFontData* FontDataOf(const CScriptValue& value) {
    // A host value counts only when it carries data and its class is the FontObject class of some
    // registered engine.
    if (value.tag != TagHost || !value.h->data) return nullptr;
    for (const auto& [engine, cls] : g_classes)
        if (value.h->cls == cls) return static_cast<CFontData*>(value.h->data);
    return nullptr;
}

CScriptValue NewFontObject(CScriptEngine& e, const CFontData& data) {
    CScriptValue v = MakeNull();
    auto it = g_classes.find(&e);
    // An engine that never registered FontObject gets null.
    if (it != g_classes.end()) DefineHostValue(e, &v, it->second, new CFontData(data));
    return v;
}

LOGFONTW SystemFont(const CFontData& data, HDC device) {
    LOGFONTW font = data.font;
    // A negative height asks GDI for that character height; 12 points at 96 pixels per inch gives
    // -MulDiv(12, 96, 72) = -16.
    font.lfHeight = -MulDiv(data.points, GetDeviceCaps(device, LOGPIXELSY), 72);
    return font;
}

void RegisterFontObject(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {"name", "size", "color", "bold", "italic", "underline", "getFonts"},
                                        {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<CFontData>},
                                        {"FontObject"});
    // Set after DefineHostClass so the map entry goes when the engine frees the class.
    cls->freeClassData = &ForgetClass;
    // A second registration on the same engine replaces the earlier class in the map.
    g_classes[&e] = cls;
}

}  // namespace vantor::hostlib

// FlashPlayer and MovieClip: the main window's movie as scripts see it. FlashPlayer maps its
// properties and methods onto the movie control's members, moves variables between movie and
// script, and mirrors bound movie variables as script values; MovieClip gives dotted access
// below a movie path to the bound ones.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "app/movie_header.h"
#include "app/title_files.h"
#include "framework/variant.h"
#include "player/movie_bindings.h"
#include "player/text_util.h"
#include "hostlib/common/class_glue.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/script_classes.h"
#include "player/window_layout.h"
#include "port/code_page.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace vantor {

namespace {

using nerva::CArgBlock;
using nerva::CScriptClass;
using nerva::CScriptEngine;
using nerva::CScriptValue;
using fw::CVariant;

// The type that a property value is converted to and from.
enum class Kind : uint8_t { Number, Bool, Text };

// One script property mapped by name to a control property. Writes to entries that aren't writable
// are accepted and ignored.
struct PropertySpec {
    const char* name;
    const wchar_t* control;
    Kind kind;
    bool writable;
};

// CFlashPlayerClass::properties holds these names interned in the same order, so an atom's index
// there selects its entry here.
const PropertySpec kProperties[] = {
    {"totalFrames", L"TotalFrames", Kind::Number, false}, {"playing", L"Playing", Kind::Bool, true},
    {"quality", L"Quality", Kind::Number, true},          {"scaleMode", L"ScaleMode", Kind::Number, true},
    {"alignMode", L"AlignMode", Kind::Number, true},      {"backgroundColor", L"BackgroundColor", Kind::Number, true},
    {"loop", L"Loop", Kind::Bool, true},                  {"movie", L"Movie", Kind::Text, true},
    {"frameNum", L"FrameNum", Kind::Number, true},        {"wmode", L"WMode", Kind::Text, true},
    {"salign", L"SAlign", Kind::Text, true},              {"menu", L"Menu", Kind::Bool, true},
    {"base", L"Base", Kind::Text, true},                  {"scale", L"Scale", Kind::Text, true},
    {"deviceFont", L"DeviceFont", Kind::Bool, true},      {"embedMovie", L"EmbedMovie", Kind::Bool, true},
    {"bgColor", L"BGColor", Kind::Text, true},            {"quality2", L"Quality2", Kind::Text, true},
    {"SWRemote", L"SWRemote", Kind::Text, true},          {"flashVars", L"FlashVars", Kind::Text, true},
};

// Methods that call one control member. Arguments: i integer, f number, s text. Results:
// b the call's success, B its boolean result, n its number (-1 on failure), N its number
// (undefined on failure), s its text (undefined on failure), f its float (undefined on failure).
struct MethodSpec {
    const char* name;
    const wchar_t* control;
    // One letter per argument. Its length is the number of arguments required, and
    // CallControlMethod passes at most four.
    const char* args;
    char result;
};

// Index-aligned with controlMethods. Each entry has at most four argument letters, the most that
// the call switch in CallControlMethod passes.
const MethodSpec kControlMethods[] = {
    {"setZoomRect", L"SetZoomRect", "iiii", 'b'},
    {"zoom", L"Zoom", "i", 'b'},
    {"pan", L"Pan", "iii", 'b'},
    {"play", L"Play", "", 'b'},
    {"stop", L"Stop", "", 'b'},
    {"back", L"Back", "", 'b'},
    {"forward", L"Forward", "", 'b'},
    {"rewind", L"Rewind", "", 'b'},
    {"stopPlay", L"StopPlay", "", 'b'},
    {"gotoFrame", L"GotoFrame", "i", 'b'},
    {"currentFrame", L"CurrentFrame", "", 'n'},
    {"isPlaying", L"IsPlaying", "", 'B'},
    {"percentLoaded", L"PercentLoaded", "", 'N'},
    {"frameLoaded", L"FrameLoaded", "i", 'B'},
    {"flashVersion", L"FlashVersion", "", 'N'},
    {"loadMovie", L"LoadMovie", "is", 'b'},
    {"setVariable", L"SetVariable", "ss", 'b'},
    {"getVariable", L"GetVariable", "s", 's'},
    {"targetGotoFrame", L"TGotoFrame", "si", 'b'},
    {"targetCallFrame", L"TCallFrame", "si", 'b'},
    {"targetGotoLabel", L"TGotoLabel", "ss", 'b'},
    {"targetCallLabel", L"TCallLabel", "ss", 'b'},
    {"targetCurrentFrame", L"TCurrentFrame", "s", 'n'},
    {"targetCurrentLabel", L"TCurrentLabel", "s", 's'},
    {"targetPlay", L"TPlay", "s", 'b'},
    {"targetStopPlay", L"TStopPlay", "s", 'b'},
    {"targetGetProperty", L"TGetProperty", "si", 's'},
    {"targetSetProperty", L"TSetProperty", "sis", 'b'},
    {"targetGetPropertyNum", L"TGetPropertyNum", "si", 'f'},
    {"targetSetPropertyNum", L"TSetPropertyNum", "sif", 'b'},
};

// The enumerators follow kOwnMethods' positions, so the index found in ownMethods is used directly
// as the OwnMethod.
enum OwnMethod { kBindData, kUnbindData, kUnbindAll, kUpdateData, kGetArray, kPutArray, kGetObject, kPutObject,
                 kMovieToWindow, kGetMovieInfo };
const char* const kOwnMethods[] = {"bindData", "unbindData", "unbindAll", "updateData", "getArray", "putArray",
                                   "getObject", "putObject", "movieToWindow", "getMovieInfo"};

// State shared by both script classes: the interned member atoms, the bound movie paths with their
// script values, and the MovieClip class that wraps path prefixes. RegisterFlashPlayer allocates
// it once, and FlashPlayer's freeClassData deletes it.
struct CFlashPlayerClass {
    std::vector<uint32_t> properties;      // atoms in kProperties order
    std::vector<uint32_t> controlMethods;  // atoms in kControlMethods order
    std::vector<uint32_t> ownMethods;      // atoms in kOwnMethods order
    CMovieBindings bindings;
    CScriptClass* movieClip = nullptr;
    // Atoms of the two members that the host Window object serves instead of the control.
    uint32_t windowAtom = 0, onContextMenuAtom = 0;
};

// Linear search that returns the position, or -1 when the atom is absent.
int IndexOf(const std::vector<uint32_t>& atoms, uint32_t atom) {
    auto it = std::find(atoms.begin(), atoms.end(), atom);
    return it == atoms.end() ? -1 : int(it - atoms.begin());
}

// Null without a frame or without a created control, so each script entry point below checks it
// first.
CShockwaveFlash* Flash() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    return frame && frame->Flash().HasControl() ? &frame->Flash() : nullptr;
}

// On Windows wchar_t is 16 bits wide, so these copies keep the code units unchanged.
std::wstring AsWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string AsU16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

CScriptValue TextValue(CScriptEngine& engine, std::wstring_view text) { return nerva::MakeString(engine, AsU16(text)); }

std::optional<std::wstring> MovieVariable(CShockwaveFlash& flash, std::u16string_view path) {
    return flash.GetVariable(AsWide(path));
}

bool SetMovieVariable(CShockwaveFlash& flash, std::u16string_view path, std::u16string_view text) {
    return SUCCEEDED(flash.Dispatch().Call(L"SetVariable", {CVariant::Text(AsWide(path)), CVariant::Text(AsWide(text))}));
}

// Atom names are narrow ANSI strings and are widened through the code page.
std::u16string AtomText(CScriptEngine& engine, uint32_t atom) { return AnsiToWide(nerva::AtomName(engine, atom)); }

// ---- bound variables and clips ---------------------------------------------------------

// Reads or writes the bound path, or reads a MovieClip for a counted prefix; 0 otherwise.
int BoundProperty(CScriptEngine& engine, CFlashPlayerClass& fp, const std::u16string& path, int set,
                  CScriptValue* value) {
    // An exact bound path comes first: a write copies into the cell, a read copies out of it.
    if (CScriptValue* cell = fp.bindings.Find(path)) {
        if (set)
            *cell = *value;
        else
            *value = *cell;
        return 1;
    }
    // A read of a path that bindings.IsPrefix accepts returns a MovieClip holding a heap copy of
    // the path, which ReleaseMovieClip deletes.
    if (!set && fp.bindings.IsPrefix(path)) {
        nerva::DefineHostValue(engine, value, fp.movieClip, new std::u16string(path));
        return 1;
    }
    return 0;
}

// ---- FlashPlayer properties -------------------------------------------------------------

int ControlProperty(CScriptEngine& engine, const PropertySpec& member, int set, CScriptValue* value) {
    CShockwaveFlash* flash = Flash();
    if (!flash) return 0;
    if (!set) {
        CVariant v;
        // A failed read gives undefined, and a value of another type than expected becomes 0,
        // false or empty text.
        if (FAILED(flash->Dispatch().Get(member.control, v))) {
            *value = nerva::MakeUndefined();
            return 1;
        }
        switch (member.kind) {
            case Kind::Number: *value = nerva::MakeInt(v.AsInt().value_or(0)); break;
            case Kind::Bool: *value = nerva::MakeBool(v.AsBool().value_or(false)); break;
            case Kind::Text: *value = TextValue(engine, v.AsText().value_or(L"")); break;
        }
        return 1;
    }
    // Writes to read-only entries such as totalFrames are accepted and dropped.
    if (!member.writable) return 1;
    switch (member.kind) {
        case Kind::Number:
            // A value of the wrong type is dropped without error; numbers pass through ToInt64 and
            // are then narrowed to long.
            if (script::IsNumber(*value)) flash->Dispatch().Put(member.control, CVariant::Int(long(nerva::ToInt64(engine, *value))));
            break;
        case Kind::Bool:
            // Boolean properties take booleans or numbers, both converted by ToBoolean.
            if (value->tag == nerva::TagBoolean || script::IsNumber(*value))
                flash->Dispatch().Put(member.control, CVariant::Bool(nerva::ToBoolean(*value)));
            break;
        case Kind::Text:
            if (value->tag == nerva::TagString)
                flash->Dispatch().Put(member.control, CVariant::Text(AsWide(script::Wide(engine, *value))));
            break;
    }
    return 1;
}

// The movie host as a Window object, kept in a global and reused while it wraps the same
// window; onContextMenu is written through to that object.
int HostWindowProperty(CScriptEngine& engine, const CFlashPlayerClass& fp, uint32_t atom, int set, CScriptValue* value) {
    CShockwaveFlash* flash = Flash();
    HWND host = flash ? flash->ControlWindow() : nullptr;
    // The cached Window object is fetched on every access for whichever control window exists now
    // (null when there is none).
    CScriptValue window = script::CachedWindowObject(engine, "$_VANTOR_FLASHPLAYER_WINDOW_", host);
    // A write to window itself is ignored. onContextMenu writes reach the Window object's own
    // table, and only when the cached value is a host object.
    if (atom == fp.windowAtom) {
        if (!set) *value = window;
    } else if (set && window.tag == nerva::TagHost) {
        nerva::SetProperty(engine, nerva::OwnTable(engine, window, true), fp.onContextMenuAtom, *value);
    }
    return 1;
}

int FlashPlayerProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    auto& fp = *static_cast<CFlashPlayerClass*>(cls->classData);
    // Lookup order: the two window members, then control properties, then bound variables. Bound
    // lookups need a control, and a name that is neither bound nor a prefix returns 0.
    if (atom == fp.windowAtom || atom == fp.onContextMenuAtom) return HostWindowProperty(engine, fp, atom, set, value);
    int index = IndexOf(fp.properties, atom);
    if (index >= 0) return ControlProperty(engine, kProperties[index], set, value);
    if (!Flash()) return 0;
    return BoundProperty(engine, fp, AtomText(engine, atom), set, value);
}

// ---- control methods --------------------------------------------------------------------

int CallControlMethod(CScriptEngine& engine, const MethodSpec& member, CScriptValue* result, const CArgBlock& args) {
    CShockwaveFlash* flash = Flash();
    *result = nerva::MakeUndefined();
    if (!flash) return 1;
    size_t n = std::char_traits<char>::length(member.args);
    if (args.Count() < int(n)) return 1;
    std::vector<CVariant> values;
    for (size_t i = 0; i < n; ++i) {
        const CScriptValue& a = args[int(i)];
        switch (member.args[i]) {
            case 'i':
                if (!script::IsNumber(a)) return 1;
                values.push_back(CVariant::Int(long(nerva::ToInt64(engine, a))));
                break;
            case 'f':
                if (!script::IsNumber(a)) return 1;
                values.push_back(CVariant::Real(nerva::ToDouble(engine, a)));
                break;
            // Text arguments accept any value and are converted with script::Wide.
            default:
                values.push_back(CVariant::Text(AsWide(script::Wide(engine, a))));
                break;
        }
    }
    CVariant out;
    HRESULT hr;
    // The argument count picks a fixed-arity Call. For example, setZoomRect's "iiii" takes the
    // default branch with all four values.
    switch (n) {
        case 0: hr = flash->Dispatch().Call(member.control, {}, &out); break;
        case 1: hr = flash->Dispatch().Call(member.control, {values[0]}, &out); break;
        case 2: hr = flash->Dispatch().Call(member.control, {values[0], values[1]}, &out); break;
        case 3: hr = flash->Dispatch().Call(member.control, {values[0], values[1], values[2]}, &out); break;
        default: hr = flash->Dispatch().Call(member.control, {values[0], values[1], values[2], values[3]}, &out); break;
    }
    bool ok = SUCCEEDED(hr);
    switch (member.result) {
        case 'b': *result = nerva::MakeBool(ok); break;
        case 'B': *result = nerva::MakeBool(ok && out.AsBool().value_or(false)); break;
        case 'n': *result = nerva::MakeInt(ok ? out.AsInt().value_or(-1) : -1); break;
        case 'N': if (ok) *result = nerva::MakeInt(out.AsInt().value_or(0)); break;
        case 'f': if (ok) *result = nerva::MakeFloat(out.AsReal().value_or(0)); break;
        case 's': if (ok) *result = TextValue(engine, out.AsText().value_or(L"")); break;
        default: break;
    }
    return 1;
}

// ---- variable transfer ------------------------------------------------------------------

std::u16string Joined(std::u16string_view name, std::u16string_view member) {
    std::u16string s(name);
    s += u'.';
    s += member;
    return s;
}

// The index is written in decimal: Indexed(u"list", 3) gives u"list.3".
std::u16string Indexed(std::u16string_view name, uint64_t index) {
    std::u16string s(name);
    s += u'.';
    s += AnsiToWide(std::to_string(index));
    return s;
}

// From the movie, each bound variable is read into its cell, and a failed read leaves the cell as
// it was. To the movie, each cell's text form is written, and failures are ignored.
void UpdateData(CScriptEngine& engine, CFlashPlayerClass& fp, CShockwaveFlash& flash, bool fromMovie) {
    fp.bindings.ForEach([&](const std::u16string& path, CScriptValue& cell) {
        if (fromMovie) {
            if (std::optional<std::wstring> text = MovieVariable(flash, path))
                cell = ValueFromMovieText(engine, AsU16(*text));
        } else {
            SetMovieVariable(flash, path, script::Wide(engine, cell));
        }
    });
}

CScriptValue GetArray(CScriptEngine& engine, CShockwaveFlash& flash, std::u16string_view name) {
    // When name.length parses to an integer from 0 to 5000, the elements are fetched one by one.
    // For example, length "3" fetches name.0, name.1 and name.2, and an element that can't be read
    // leaves its slot unset.
    if (std::optional<std::wstring> length = MovieVariable(flash, Joined(name, u"length"))) {
        CScriptValue n = ValueFromMovieText(engine, AsU16(*length));
        if (n.tag == nerva::TagInteger && n.i >= 0 && n.i <= 5000) {
            nerva::CScriptArray* array = nerva::NewArray(engine, uint64_t(n.i));
            CScriptValue result = nerva::MakeArrayValue(array);
            // Rooting the new array keeps it alive while the element values are allocated.
            nerva::CValueRoot root(engine, &result, 1);
            for (int64_t i = 0; i < n.i; ++i)
                if (std::optional<std::wstring> item = MovieVariable(flash, Indexed(name, uint64_t(i))))
                    nerva::PutElement(engine, array, uint64_t(i), ValueFromMovieText(engine, AsU16(*item)));
            return result;
        }
    }
    // Otherwise, including a length outside the range, the variable is split at commas into
    // strings. "a,b,,c" gives four elements with an empty third, and empty text gives one empty
    // element.
    std::optional<std::wstring> whole = MovieVariable(flash, name);
    if (!whole) return nerva::MakeUndefined();
    std::vector<std::u16string> pieces;
    std::u16string text = AsU16(*whole);
    for (size_t start = 0;;) {
        size_t comma = text.find(u',', start);
        pieces.push_back(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    nerva::CScriptArray* array = nerva::NewArray(engine, pieces.size());
    CScriptValue result = nerva::MakeArrayValue(array);
    nerva::CValueRoot root(engine, &result, 1);
    for (size_t i = 0; i < pieces.size(); ++i) nerva::PutElement(engine, array, i, nerva::MakeString(engine, pieces[i]));
    return result;
}

// Each element is written as name.index in text form; a value that isn't an array writes nothing.
void PutArray(CScriptEngine& engine, CShockwaveFlash& flash, std::u16string_view name, const CScriptValue& list) {
    if (list.tag != nerva::TagArray) return;
    nerva::ForEachElement(list.a, [&](uint64_t index, CScriptValue& element) {
        SetMovieVariable(flash, Indexed(name, index), script::Wide(engine, element));
    });
}

// args[0] names the object; each later argument is a member name or an array of names. Names that
// aren't strings, or that can't be read from the movie, are left out, and values stay text rather
// than being parsed as in GetArray.
CScriptValue GetObject(CScriptEngine& engine, CShockwaveFlash& flash, std::u16string_view name, const CArgBlock& args) {
    CScriptValue result = nerva::MakeObjectValue(nerva::NewObject(engine));
    nerva::CValueRoot root(engine, &result, 1);
    auto fetch = [&](const CScriptValue& member) {
        if (member.tag != nerva::TagString) return;
        std::u16string p(member.s->chars, member.s->length);
        if (std::optional<std::wstring> text = MovieVariable(flash, Joined(name, p)))
            nerva::SetProperty(engine, result.o, nerva::Intern(engine, nerva::ToNarrow(member)),
                               TextValue(engine, *text));
    };
    for (int i = 1; i < args.Count(); ++i) {
        if (args[i].tag == nerva::TagArray)
            nerva::ForEachElement(args[i].a, [&](uint64_t, CScriptValue& v) { fetch(v); });
        else
            fetch(args[i]);
    }
    return result;
}

void PutObject(CScriptEngine& engine, CShockwaveFlash& flash, std::u16string_view name, const CScriptValue& object) {
    if (object.tag != nerva::TagObject) return;
    // The held copy is rooted so that the object stays alive while text is made for each slot.
    CScriptValue held = object;
    nerva::CValueRoot root(engine, &held, 1);
    for (uint32_t i = 0; i < held.o->count; ++i) {
        const nerva::PropSlot& slot = held.o->slots[i];
        // Negative keys and the prototype slot are skipped. Only boolean, number, string, array
        // and NaN values are sent, each as name.key in text form.
        if (slot.key < 0 || uint32_t(slot.key) == nerva::AtomProto) continue;
        nerva::ValueTag tag = nerva::ValueTag(slot.value.tag);
        if (tag != nerva::TagBoolean && tag != nerva::TagInteger && tag != nerva::TagFloat &&
            tag != nerva::TagString && tag != nerva::TagArray && tag != nerva::TagNaN)
            continue;
        CScriptValue value = slot.value;
        SetMovieVariable(flash, Joined(name, AtomText(engine, uint32_t(slot.key))), script::Wide(engine, value));
    }
}

// Takes left, right, top and bottom in movie units. x values are mapped through sx and ox, and y
// values through sy and oy, from ComputeScaleTransform for the current scale mode and client size;
// with sx 2 and ox 10, left 5 becomes 20. It needs four numbers and a movie size read from the
// header.
CScriptValue MovieToWindow(CScriptEngine& engine, CShockwaveFlash& flash, const CArgBlock& args) {
    if (args.Count() < 4) return nerva::MakeUndefined();
    for (int i = 0; i < 4; ++i)
        if (!script::IsNumber(args[i])) return nerva::MakeUndefined();
    if (flash.MovieWidth() <= 0 || flash.MovieHeight() <= 0) return nerva::MakeUndefined();
    RECT client{};
    GetClientRect(flash.ControlWindow(), &client);
    CScaleTransform t = ComputeScaleTransform(flash.GetScaleMode(), flash.MovieWidth(), flash.MovieHeight(),
                                              client.right, client.bottom);
    auto x = [&](int i) { return nerva::MakeFloat(nerva::ToDouble(engine, args[i]) * t.sx + t.ox); };
    auto y = [&](int i) { return nerva::MakeFloat(nerva::ToDouble(engine, args[i]) * t.sy + t.oy); };
    CScriptValue result = nerva::MakeObjectValue(nerva::NewObject(engine));
    nerva::CValueRoot root(engine, &result, 1);
    nerva::SetProperty(engine, result.o, nerva::Intern(engine, "left"), x(0));
    nerva::SetProperty(engine, result.o, nerva::Intern(engine, "right"), x(1));
    nerva::SetProperty(engine, result.o, nerva::Intern(engine, "top"), y(2));
    nerva::SetProperty(engine, result.o, nerva::Intern(engine, "bottom"), y(3));
    return result;
}

CScriptValue MovieInfo(CScriptEngine& engine, const CScriptValue& pathValue) {
    // The script string is converted from ANSI to UTF-8 before the file checks.
    if (pathValue.tag != nerva::TagString) return nerva::MakeNull();
    std::string path = script::AnsiToUtf8(nerva::ToNarrow(pathValue));
    std::string lower = path;
    for (char& c : lower) c = LowerAscii(c);
    // Only existing .swf or .exe paths (in any case) with a readable header give an object;
    // anything else gives null.
    bool movieLike = lower.size() >= 4 && (lower.ends_with(".swf") || lower.ends_with(".exe"));
    if (!movieLike || !FileExists(path)) return nerva::MakeNull();
    std::optional<CMovieHeader> header = ReadMovieHeader(path);
    if (!header) return nerva::MakeNull();
    CScriptValue held[2] = {nerva::MakeObjectValue(nerva::NewObject(engine)),
                            nerva::MakeObjectValue(nerva::NewObject(engine))};
    // Both objects are rooted together so that neither can be collected while the other is filled.
    nerva::CValueRoot root(engine, held, 2);
    auto set = [&](CScriptValue& on, const char* name, int64_t v) {
        nerva::SetProperty(engine, on.o, nerva::Intern(engine, name), nerva::MakeInt(v));
    };
    set(held[1], "xMin", header->left);
    set(held[1], "xMax", header->right);
    set(held[1], "yMin", header->top);
    set(held[1], "yMax", header->bottom);
    // frameSize holds the header's bounds as xMin, xMax, yMin and yMax.
    nerva::SetProperty(engine, held[0].o, nerva::Intern(engine, "frameSize"), held[1]);
    set(held[0], "rate", header->frameRate);
    set(held[0], "frameCount", header->frameCount);
    set(held[0], "version", header->version);
    set(held[0], "size", header->fileLength);
    return held[0];
}

int OwnMethodCall(CScriptEngine& engine, CFlashPlayerClass& fp, int method, CScriptValue* result, const CArgBlock& args) {
    *result = nerva::MakeUndefined();
    // getMovieInfo works without a control. Every other own method needs one and otherwise returns
    // undefined.
    if (method == kGetMovieInfo) {
        *result = args.Count() >= 1 ? MovieInfo(engine, args[0]) : nerva::MakeNull();
        return 1;
    }
    CShockwaveFlash* flash = Flash();
    if (!flash) return 1;
    // name is args[0] when that is a string, and empty text otherwise.
    std::u16string name = args.Count() >= 1 && args[0].tag == nerva::TagString
                              ? std::u16string(args[0].s->chars, args[0].s->length)
                              : std::u16string();
    switch (method) {
        case kBindData:
            // Each string argument is bound, and other arguments are skipped; the result is the
            // argument count plus one, so two names give 3.
            for (int i = 0; i < args.Count(); ++i)
                if (args[i].tag == nerva::TagString) fp.bindings.Bind(std::u16string(args[i].s->chars, args[i].s->length));
            *result = nerva::MakeInt(args.Count() + 1);
            break;
        case kUnbindData:
            for (int i = 0; i < args.Count(); ++i)
                if (args[i].tag == nerva::TagString) fp.bindings.Unbind(std::u16string(args[i].s->chars, args[i].s->length));
            break;
        case kUnbindAll: fp.bindings.Clear(); break;
        case kUpdateData:
            // No argument, or a truthy first one, moves values from the movie into scripts; a
            // falsy one pushes them to the movie.
            UpdateData(engine, fp, *flash, args.Count() == 0 || nerva::ToBoolean(args[0]));
            break;
        case kGetArray:
            if (args.Count() >= 1) *result = GetArray(engine, *flash, name);
            break;
        case kPutArray:
            if (args.Count() >= 2) PutArray(engine, *flash, name, args[1]);
            break;
        case kGetObject:
            if (args.Count() >= 1) *result = GetObject(engine, *flash, name, args);
            break;
        case kPutObject:
            if (args.Count() >= 2) PutObject(engine, *flash, name, args[1]);
            break;
        case kMovieToWindow: *result = MovieToWindow(engine, *flash, args); break;
        default: return 0;
    }
    return 1;
}

int FlashPlayerMethod(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result,
                      const CArgBlock& args) {
    auto& fp = *static_cast<CFlashPlayerClass*>(cls->classData);
    // Control methods are checked before own methods, and a name in neither table returns 0.
    if (int i = IndexOf(fp.controlMethods, atom); i >= 0) return CallControlMethod(engine, kControlMethods[i], result, args);
    if (int i = IndexOf(fp.ownMethods, atom); i >= 0) return OwnMethodCall(engine, fp, i, result, args);
    return 0;
}

void MarkBindings(CScriptEngine& engine, CScriptClass* cls, void* data) {
    // Marks each bound value so that collection keeps it while bound. This runs only for the
    // class-level call, where data is null.
    if (data) return;
    static_cast<CFlashPlayerClass*>(cls->classData)->bindings.ForEach(
        [&](const std::u16string&, CScriptValue& value) { nerva::MarkValue(engine, value); });
}

void FreeFlashPlayer(void* data) { delete static_cast<CFlashPlayerClass*>(data); }



// ---- MovieClip ---------------------------------------------------------------------------

int MovieClipProperty(CScriptEngine& engine, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    if (!self || !Flash()) return 0;
    auto& fp = *static_cast<CFlashPlayerClass*>(cls->classData);
    // self is the path that BoundProperty stored. The member name is appended with a dot and
    // looked up again, so clip.a.b resolves step by step through nested MovieClips.
    return BoundProperty(engine, fp, Joined(*static_cast<std::u16string*>(self), AtomText(engine, atom)), set, value);
}

void ReleaseMovieClip(CScriptClass*, void* data) { delete static_cast<std::u16string*>(data); }

}  // namespace

namespace script {

void RegisterFlashPlayer(CScriptEngine& engine) {
    // One CFlashPlayerClass serves both classes. Atoms are interned in each table's order so that
    // the indices line up with kProperties, kControlMethods and kOwnMethods.
    auto* fp = new CFlashPlayerClass;
    for (const PropertySpec& p : kProperties) fp->properties.push_back(nerva::Intern(engine, p.name));
    for (const MethodSpec& m : kControlMethods) fp->controlMethods.push_back(nerva::Intern(engine, m.name));
    for (const char* name : kOwnMethods) fp->ownMethods.push_back(nerva::Intern(engine, name));
    fp->windowAtom = nerva::Intern(engine, "window");
    fp->onContextMenuAtom = nerva::Intern(engine, "onContextMenu");

    // MovieClip has no freeClassData, so the shared data is deleted only once, through
    // FlashPlayer.
    CScriptClass* clip = nerva::NewClass(engine);
    clip->classData = fp;  // shared with FlashPlayer, which frees it
    clip->onProperty = &MovieClipProperty;
    clip->onRelease = &ReleaseMovieClip;
    nerva::DefineGlobalClass(engine, "MovieClip", clip);
    fp->movieClip = clip;

    CScriptClass* cls = nerva::NewClass(engine);
    cls->classData = fp;
    cls->freeClassData = &FreeFlashPlayer;
    // Without this hook the bound values held in C++ cells would have no other root keeping them
    // alive.
    cls->onMark = &MarkBindings;
    cls->onCall = &hostlib::YieldClassValue;
    cls->onConstruct = &hostlib::ConstructClassValue;
    cls->onProperty = &FlashPlayerProperty;
    cls->onMethod = &FlashPlayerMethod;
    nerva::DefineGlobalClass(engine, "FlashPlayer", cls);
}

}  // namespace script

}  // namespace vantor

// Window: any window of the system by its handle. Its geometry, caption, state and style are
// read and written directly; its events go through the shared record (window_record.h).
// On an object whose window is gone the properties are absent and the methods do nothing.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/host_context.h"
#include "hostlib/window/win/window_geometry.h"
#include "hostlib/window/win/window_record.h"
#include "hostlib/window/window_classes.h"
#include "hostlib/window/window_flight.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The same three lists build both the Member enum and the name list given to DefineHostClass, so
// the two stay in one order. Code relies on that order: left, top, width, height are adjacent and
// in that order; show through fly form one range; handlers start at onQueryClose.
#define WINDOW_PROPERTIES(X) \
    X(caption) X(left) X(top) X(width) X(height) X(parent) X(handle) X(className) X(visible) X(enable) X(windowState)
#define WINDOW_METHODS(X)                                                                                       \
    X(show) X(hide) X(close) X(bringToTop) X(center) X(getChildren) X(modifyStyle) X(modifyStyleEx) X(move)     \
    X(update) X(animate) X(fly2) X(fly) X(find) X(getWindowsByName) X(create)
// The handler properties in record slot order; slot EvUnused has no property.
#define WINDOW_HANDLERS(X)                                                                                       \
    X(onQueryClose) X(onClose) X(onEnter) X(onLeave) X(onHover) X(onSize) X(onMove) X(onExitSizeMove)             \
    X(onEnterSizeMove) X(onMoving) X(onSizing) X(onDeactivate) X(onActivate) X(onMessage)

// Range checks in Property and Method compare against these values, so insert new members only
// where those ranges stay contiguous.
enum Member {
#define AS_ENUM(name) k_##name,
    WINDOW_PROPERTIES(AS_ENUM) WINDOW_METHODS(AS_ENUM) WINDOW_HANDLERS(AS_ENUM)
#undef AS_ENUM
};

// Parallel to WINDOW_HANDLERS: index member - k_onQueryClose, so k_onMessage (13) reads EvMessage.
// Edit both together.
constexpr WindowEvent kHandlerSlots[] = {EvQueryClose, EvClose, EvEnter, EvLeave, EvHover, EvSize, EvMove,
                                        EvExitSizeMove, EvEnterSizeMove, EvMoving, EvSizing, EvDeactivate,
                                        EvActivate, EvMessage};

// One Window class per engine. MakeWindowObject looks up its engine here; IsWindowObject accepts
// the class of any engine.
std::map<CScriptEngine*, CScriptClass*> g_classes;

// Removes the engine whose class owns this class data, then frees the member list.
void ForgetClass(void* classData) {
    for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
        if (it->second->classData == classData) {
            g_classes.erase(it);
            break;
        }
    FreeMemberList(classData);
}

// Null when there is no host context.
HWND MainWindow() {
    IHostContext* context = HostContext();
    return context ? HWND(context->MainWindow()) : nullptr;
}

// Stays null when the engine has no Window class registered.
CScriptValue WindowValue(CScriptEngine& e, HWND hwnd) {
    CScriptValue v = MakeNull();
    MakeWindowObject(e, &v, WindowHandle(hwnd));
    return v;
}

// ---- properties ----------------------------------------------------------------------

CScriptValue Caption(CScriptEngine& e, HWND hwnd) {
    // One extra character for the terminator. The buffer is then cut to the count actually copied,
    // which can be shorter if the title changed between the two calls.
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return FromWide(e, text);
}

CScriptValue ClassName(CScriptEngine& e, HWND hwnd) {
    // 257 leaves room for a 256-character class name and its terminator; a failed call gives an
    // empty string.
    wchar_t name[257] = L"";
    int n = GetClassNameW(hwnd, name, 257);
    return FromWide(e, std::wstring_view(name, size_t(n > 0 ? n : 0)));
}

const char* StateName(HWND hwnd) {
    // Minimized is tested first, so a minimized window that was maximized reads "minimized".
    if (IsIconic(hwnd)) return "minimized";
    if (IsZoomed(hwnd)) return "maximized";
    return "normal";
}

// Compares code unit by code unit after towlower; the lengths must match first.
bool EqualsNoCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    return true;
}

// An integer goes straight to ShowWindow. A name, in any case, maps to SW_SHOWNORMAL, SW_MAXIMIZE
// or SW_MINIMIZE. Any other value, or 0, leaves the window alone.
void SetState(const CScriptValue& v, HWND hwnd) {
    int command = 0;
    if (v.tag == TagInteger) {
        command = int(v.i);
    } else if (v.tag == TagString) {
        static const std::pair<const char*, int> kNames[] = {{"normal", 1}, {"maximized", 3}, {"minimized", 6}};
        for (const auto& [name, show] : kNames)
            if (EqualsNoCase(View(v), name)) command = show;
    }
    if (command != 0) ShowWindow(hwnd, command);
}

// Only windows with WS_CHILD report a parent; a top-level owned window gives null.
HWND ParentOf(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr; }

// Moves one edge: left and top keep the opposite edge, width and height move it.
void SetEdge(HWND hwnd, int member, int value) {
    // With box {10,20,110,70}: width 200 sets right to 210; left 50 keeps right at 110, so the
    // width becomes 60.
    RECT box = WindowBox(hwnd);
    switch (member) {
        case k_left: box.left = value; break;
        case k_top: box.top = value; break;
        case k_width: box.right = box.left + value; break;
        case k_height: box.bottom = box.top + value; break;
        default: return;
    }
    PlaceWindow(hwnd, box);
}

// Returns 0 for members not read here; geometry is read by ReadEdge before this.
int ReadWindowProperty(CScriptEngine& e, int member, HWND hwnd, CScriptValue* value) {
    switch (member) {
        case k_caption: *value = Caption(e, hwnd); return 1;
        case k_parent: *value = WindowValue(e, ParentOf(hwnd)); return 1;
        case k_handle: *value = MakeInt(int64_t(intptr_t(hwnd))); return 1;
        case k_className: *value = ClassName(e, hwnd); return 1;
        case k_visible: *value = MakeBool(IsWindowVisible(hwnd)); return 1;
        case k_enable: *value = MakeBool(IsWindowEnabled(hwnd)); return 1;
        case k_windowState: *value = StaticText(e, StateName(hwnd)); return 1;
        default: return 0;
    }
}

// Writes to handle, className and visible are accepted and ignored. A non-integer edge or a
// non-Window parent changes nothing.
int WriteWindowProperty(CScriptEngine& e, int member, HWND hwnd, const CScriptValue& v) {
    switch (member) {
        case k_caption: SetWindowTextW(hwnd, WideText(ToString(e, v)).c_str()); return 1;
        case k_left:
        case k_top:
        case k_width:
        case k_height:
            if (v.tag == TagInteger) SetEdge(hwnd, member, int(v.i));
            return 1;
        case k_parent:
            if (IsWindowObject(v)) SetParent(hwnd, HWND(WindowObjectHandle(v)));
            return 1;
        case k_enable: EnableWindow(hwnd, ToBoolean(v)); return 1;
        case k_windowState: SetState(v, hwnd); return 1;
        case k_handle:
        case k_className:
        case k_visible: return 1;
        default: return 0;
    }
}

// Geometry is read most often (animations poll it): the rectangle's own call tells whether
// the window still exists.
int ReadEdge(int member, HWND hwnd, CScriptValue* value) {
    RECT box;
    // A failed rectangle read doubles as the liveness check, so geometry skips LiveWindow. Child
    // windows report coordinates relative to their parent.
    if (!hwnd || !ReadWindowBox(hwnd, box)) return 0;
    int64_t edges[] = {box.left, box.top, box.right - box.left, box.bottom - box.top};
    *value = MakeInt(edges[member - k_left]);
    return 1;
}

int HandlerProperty(int member, CWindowRecord* record, int set, CScriptValue* value) {
    // Assigning anything other than a function clears the slot to null.
    CScriptValue& slot = record->handlers[kHandlerSlots[member - k_onQueryClose]];
    if (!set)
        *value = slot;
    else
        slot = value->tag == TagFunction ? *value : MakeNull();
    return 1;
}

// A dead window reads handle as 0. Edge reads work without LiveWindow, and every other member
// returns 0 (absent). Handlers are reached only while the window lives.
int Property(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    auto* record = static_cast<CWindowRecord*>(data);
    if (!record || member < 0) return 0;
    if (member == k_handle && !set && !record->hwnd) {
        *value = MakeInt(0);
        return 1;
    }
    if (!set && member >= k_left && member <= k_height) return ReadEdge(member, record->hwnd, value);
    HWND hwnd = LiveWindow(record);
    if (!hwnd) return 0;
    if (member >= k_onQueryClose) return HandlerProperty(member, record, set, value);
    return set ? WriteWindowProperty(e, member, hwnd, *value) : ReadWindowProperty(e, member, hwnd, value);
}

// ---- methods -------------------------------------------------------------------------

int IntArg(const CArgBlock& args, int i, int fallback) { return args[i].tag == TagInteger ? int(args[i].i) : fallback; }

// Rooted while filling because each WindowValue may allocate. The length follows each store, so
// the array never counts an element that has not been stored yet.
CScriptValue WindowArray(CScriptEngine& e, const std::vector<HWND>& windows) {
    CScriptValue array = NewArrayValue(e, 0);
    CValueRoot root(e, &array);
    for (size_t i = 0; i < windows.size(); ++i) {
        PutElement(e, array.a, i, WindowValue(e, windows[i]));
        array.a->length = i + 1;
    }
    return array;
}

// EnumChildWindows visits all descendants, not only direct children. The list travels through the
// LPARAM.
std::vector<HWND> Descendants(HWND hwnd) {
    std::vector<HWND> found;
    EnumChildWindows(hwnd, [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
    }, LPARAM(&found));
    return found;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    EnumWindows([](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
    }, LPARAM(&found));
    return found;
}

// Matches the whole title, ignoring case, under the invariant locale.
bool TitleEqualsNoCase(HWND hwnd, const std::wstring& name) {
    std::wstring title(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    title.resize(size_t(GetWindowTextW(hwnd, title.data(), int(title.size()))));
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, title.c_str(), int(title.size()), name.c_str(),
                          int(name.size())) == CSTR_EQUAL;
}

CScriptValue WindowsByName(CScriptEngine& e, const CArgBlock& args) {
    // A missing or empty name keeps every top-level window.
    std::wstring name = args.Count() > 0 ? WideText(ToString(e, args[0])) : L"";
    std::vector<HWND> windows = TopLevelWindows();
    if (!name.empty()) std::erase_if(windows, [&](HWND w) { return !TitleEqualsNoCase(w, name); });
    return WindowArray(e, windows);
}

CScriptValue Find(CScriptEngine& e, const CArgBlock& args) {
    // A non-string argument becomes null for FindWindowW, which then matches any class or title.
    std::wstring cls = IsString(args[0]) ? WideText(args[0]) : L"", name = IsString(args[1]) ? WideText(args[1]) : L"";
    HWND found = FindWindowW(IsString(args[0]) ? cls.c_str() : nullptr, IsString(args[1]) ? name.c_str() : nullptr);
    return WindowValue(e, found);
}

// Creates a visible 200x20 child of the main window at 0,0. Returns null for a non-string class,
// when there is no main window, or when creation fails.
CScriptValue Create(CScriptEngine& e, const CScriptValue& className) {
    HWND main = MainWindow();
    if (!IsString(className) || !main) return MakeNull();
    HWND created = CreateWindowExW(0, WideText(className).c_str(), L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, main,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    return created ? WindowValue(e, created) : MakeNull();
}

void ModifyStyle(HWND hwnd, int which, const CArgBlock& args) {
    // First argument: bits to clear; second: bits to set. With style 0x0F, clear 0x03 and set
    // 0x10, the result is 0x1C.
    LONG_PTR style = GetWindowLongPtrW(hwnd, which);
    // Going through uint32_t zero-extends, so bits above the low 32 are never touched.
    style = (style & ~LONG_PTR(uint32_t(IntArg(args, 0, 0)))) | LONG_PTR(uint32_t(IntArg(args, 1, 0)));
    SetWindowLongPtrW(hwnd, which, style);
    // SWP_FRAMECHANGED makes the system apply the new frame; the window is also shown.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

// Arguments are left, top, right, bottom, not a size. Missing ones keep the current edge:
// move(0,0) on {10,20,110,70} gives 110x70 at the origin.
void Move(HWND hwnd, const CArgBlock& args) {
    RECT box = WindowBox(hwnd);
    box = {IntArg(args, 0, box.left), IntArg(args, 1, box.top), IntArg(args, 2, box.right), IntArg(args, 3, box.bottom)};
    MoveWindow(hwnd, box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
}

bool Animate(HWND hwnd, const CArgBlock& args) {
    using AnimateFn = BOOL(WINAPI*)(HWND, DWORD, DWORD);
    // AnimateWindow is looked up at run time; if it is absent, the result is false.
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto animate = user ? reinterpret_cast<AnimateFn>(reinterpret_cast<void*>(GetProcAddress(user, "AnimateWindow")))
                        : nullptr;
    return animate && animate(hwnd, DWORD(IntArg(args, 0, 0)), DWORD(IntArg(args, 1, 0)));
}

// The flight blocks the user-interface thread, as the window is meant to move in one piece.
// Step k is due k delays after the start: the sleeps make up for the moves' own time and
// for sleeps that ran long, so the window keeps the pace the delay asks for.
void Fly(HWND hwnd, CPoint from, CPoint to, int delayMs) {
    std::vector<CPoint> path = FlightPath(from, to);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (size_t i = 0; i < path.size(); ++i) {
        QueryPerformanceCounter(&now);
        // With a delay of 10, step 3 is due at 30 ms. If 24 ms have passed, it sleeps 6; if 35
        // have passed, it moves at once. Step 0 always moves immediately.
        double due = double(i) * delayMs, elapsed = double(now.QuadPart - start.QuadPart) * 1000 / double(frequency.QuadPart);
        if (due > elapsed) Sleep(DWORD(due - elapsed));
        MoveWindowTo(hwnd, path[i].x, path[i].y);
        // The flight ends early if the window is destroyed along the way.
        if (!IsWindow(hwnd)) return;
    }
}

void FlyTwoPoints(HWND hwnd, const CArgBlock& args) {
    // All five arguments must be integers, or nothing moves; a negative delay becomes 0.
    for (int i = 0; i < 5; ++i)
        if (args[i].tag != TagInteger) return;
    Fly(hwnd, {int(args[0].i), int(args[1].i)}, {int(args[2].i), int(args[3].i)}, std::max(0, int(args[4].i)));
}

void FlyToCorner(HWND hwnd, const CArgBlock& args) {
    RECT area = WorkArea(), box = WindowBox(hwnd);
    // The direction is inward unless a third argument is given and is false. The first two
    // arguments default to 3 and 2, and the delay defaults to 10, as does any negative delay.
    bool inward = args.Count() < 3 || ToBoolean(args[2]);
    int delay = IntArg(args, 3, 10);
    CFlight flight = CornerFlight({area.left, area.top, area.right, area.bottom}, box.right - box.left,
                                  box.bottom - box.top, IntArg(args, 0, 3), IntArg(args, 1, 2), inward);
    Fly(hwnd, flight.from, flight.to, delay < 0 ? 10 : delay);
}

CScriptValue RunMethod(CScriptEngine& e, int member, HWND hwnd, const CArgBlock& args) {
    switch (member) {
        case k_show: ShowWindow(hwnd, SW_SHOW); break;
        case k_hide: ShowWindow(hwnd, SW_HIDE); break;
        // Posted, so close returns before the window handles WM_CLOSE.
        case k_close: PostMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case k_bringToTop: SetForegroundWindow(hwnd); break;
        case k_center: CenterWindow(hwnd); break;
        case k_getChildren: return WindowArray(e, Descendants(hwnd));
        case k_modifyStyle: ModifyStyle(hwnd, GWL_STYLE, args); break;
        case k_modifyStyleEx: ModifyStyle(hwnd, GWL_EXSTYLE, args); break;
        case k_move: Move(hwnd, args); break;
        case k_update:
            return MakeBool(RedrawWindow(hwnd, nullptr, nullptr,
                                         RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW));
        case k_animate: return MakeBool(Animate(hwnd, args));
        case k_fly2: FlyTwoPoints(hwnd, args); break;
        case k_fly: FlyToCorner(hwnd, args); break;
        default: break;
    }
    return MakeUndefined();
}

// On a dead window these two return false; the other methods return undefined.
bool ReturnsBoolean(int member) { return member == k_update || member == k_animate; }

int Method(CScriptEngine& e, CScriptClass* cls, void* data, uint32_t atom, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    // toString works even without a window.
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Window]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    switch (member) {
        // find, getWindowsByName and create need no window record.
        case k_find: *result = Find(e, args); return 1;
        case k_getWindowsByName: *result = WindowsByName(e, args); return 1;
        case k_create: *result = Create(e, args[0]); return 1;
        default: break;
    }
    // Anything outside show..fly is not a method here. A dead window still counts as handled.
    if (member < k_show || member > k_fly || !data) return 0;
    if (HWND hwnd = LiveWindow(static_cast<CWindowRecord*>(data)))
        *result = RunMethod(e, member, hwnd, args);
    else if (ReturnsBoolean(member))
        *result = MakeBool(false);
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass*, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    // The result stays null unless the integer names an existing window.
    if (args[0].tag == TagInteger && IsWindow(HWND(intptr_t(args[0].i)))) MakeWindowObject(e, result, WindowHandle(args[0].i));
}

void Release(CScriptClass*, void* data) { ReleaseWindowRecord(static_cast<CWindowRecord*>(data)); }

void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    auto* record = static_cast<CWindowRecord*>(data);
    if (!record) return;
    // The handlers and the object itself are kept alive for as long as the record holds them.
    for (const CScriptValue& h : record->handlers) MarkValue(e, h);
    MarkValue(e, record->self);
}

void DefineConstants(CScriptEngine& e) {
    static const std::pair<const char*, int64_t> kConstants[] = {
        {"$AW_SLIDE", 0x40000}, {"$AW_ACTIVATE", 0x20000}, {"$AW_BLEND", 0x80000},
        {"$AW_HIDE", 0x10000},  {"$AW_CENTER", 16},        {"$AW_HOR_POSITIVE", 1},
        {"$AW_HOR_NEGATIVE", 2}, {"$AW_VER_POSITIVE", 4},  {"$AW_VER_NEGATIVE", 8},
    };
    // The AnimateWindow flags, as globals for the animate method.
    for (const auto& [name, value] : kConstants) GlobalSlot(e, Intern(e, name)) = MakeInt(value);
}

}  // namespace

// This must run on an engine before MakeWindowObject can make objects for it.
void RegisterWindow(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {
#define AS_NAME(name) #name,
        WINDOW_PROPERTIES(AS_NAME) WINDOW_METHODS(AS_NAME) WINDOW_HANDLERS(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &Release}, {"Window"});
    cls->onMark = &Mark;
    cls->freeClassData = &ForgetClass;
    g_classes[&e] = cls;
    DefineConstants(e);
}

void MakeWindowObject(CScriptEngine& e, CScriptValue* result, WindowHandle window) {
    auto it = g_classes.find(&e);
    // The engine has no Window class: the result is null.
    if (it == g_classes.end()) {
        *result = MakeNull();
        return;
    }
    CWindowRecord* record = AcquireWindowRecord(e, HWND(window));
    DefineHostValue(e, result, it->second, record);
    // The record keeps its script object in self, which Mark keeps alive.
    record->self = *result;
}

bool IsWindowObject(const CScriptValue& value) {
    // Also requires a record, so an object without data is not a window.
    if (value.tag != TagHost || !value.h->data) return false;
    for (const auto& [engine, cls] : g_classes)
        if (value.h->cls == cls) return true;
    return false;
}

WindowHandle WindowObjectHandle(const CScriptValue& value) {
    // Any non-window value gives 0.
    return IsWindowObject(value) ? WindowHandle(static_cast<CWindowRecord*>(value.h->data)->hwnd) : 0;
}

}  // namespace vantor::hostlib

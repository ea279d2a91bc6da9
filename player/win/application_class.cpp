// Application: the projector as scripts see it (command line, handlers the projector asks,
// timers, the trace file, the movie's base URL, file associations), the projector's global
// functions and the "$" constants of the settings' bits.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/archive.h"
#include "app/movie_list.h"
#include "app/title_files.h"
#include "framework/guard.h"
#include "framework/window.h"
#include "player/command_line.h"
#include "player/text_util.h"
#include "player/trace_file.h"
#include "hostlib/common/class_glue.h"
#include "player/win/appearance.h"
#include "player/win/main_frame.h"
#include "player/win/projector_app.h"
#include "player/win/resource.h"
#include "player/win/script_classes.h"
#include "player/win/script_events.h"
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

// MemberOf returns an index into members, which is built from kMemberNames in array order. This
// enum must therefore list the same names in the same order. kAppearance through kClipboard must
// also stay consecutive, because kGlobals is indexed by their offset from kAppearance.
enum Member {
    // properties
    kCmdLine, kCmdItems, kCursor, kTraceWnd, kOnGetMovie, kOnGetFlashPlayer, kOnMovieLoaded, kIsScr, kIsPreview,
    kCaptureMouse, kSetFocus, kAppearance, kSizeAndPos, kInteraction, kBehaviour, kSysTray, kStatusBar, kDragDrop,
    kClipboard,
    // methods
    kGetBasePath, kSetBasePath, kSetDragRegion, kAbout, kSetInterval, kClearInterval, kAssociate, kTraceToFile,
    kSendMessage,
};
const char* const kMemberNames[] = {
    "cmdLine", "cmdItems", "cursor", "traceWnd", "onGetMovie", "onGetFlashPlayer", "onMovieLoaded", "isScr",
    "isPreview", "captureMouse", "setFocus", "Appearance", "SizeAndPos", "Interaction", "Behaviour", "SysTray",
    "StatusBar", "dragdrop", "clipboard",
    "getBasePath", "setBasePath", "setDragRegion", "about", "setInterval",
    "clearInterval", "associate", "traceToFile", "sendMessage",
};

struct CIntervalTimer {
    // When method is undefined, target is called as a function with a null this. Otherwise the
    // method named by method is called on target.
    CScriptValue target;  // a function, or the object whose method is called
    CScriptValue method;  // the method's name, or undefined
    // For example, setInterval(f, 100, "a", "b") stores {2, "a", "b"}.
    std::vector<CScriptValue> arguments;  // count first, then the extra arguments
};

// The Application state of one engine. The most recent engine to register the class is the
// one the projector's events call into; its state goes with its engine.
struct CApplicationState {
    CScriptEngine* engine = nullptr;
    // Atoms of kMemberNames, interned in array order by RegisterApplication.
    std::vector<uint32_t> members;
    CScriptValue onGetMovie = nerva::MakeUndefined();
    CScriptValue onGetFlashPlayer = nerva::MakeUndefined();
    CScriptValue onMovieLoaded = nerva::MakeUndefined();
    // Keyed by the SetTimer id, which is also the number setInterval returns to scripts.
    std::map<UINT_PTR, CIntervalTimer> timers;
};

// Points at the state of the engine that registered Application last. FreeState clears it only
// when that same state is freed.
CApplicationState* g_current = nullptr;

CCommandBridge* Bridge() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    return frame ? &frame->Bridge() : nullptr;
}

CShockwaveFlash* Flash() {
    CMainFrame* frame = CProjectorApp::Instance().Frame();
    // Null when there is no frame or the frame has no movie control, so callers can skip all
    // movie-host work with one check.
    return frame && frame->Flash().HasControl() ? &frame->Flash() : nullptr;
}

int MemberOf(const CApplicationState& state, uint32_t atom) {
    auto it = std::find(state.members.begin(), state.members.end(), atom);
    // An unknown atom gives -1, which the property and method handlers map to "not handled" (0).
    return it == state.members.end() ? -1 : int(it - state.members.begin());
}

void MarkState(CScriptEngine& engine, CScriptClass* cls, void* data) {
    // Only the class-level call (data null) marks anything. The handlers and every timer value are
    // live only through this state, and marking keeps the collector from freeing them.
    if (data) return;
    auto* state = static_cast<CApplicationState*>(cls->classData);
    nerva::MarkValue(engine, state->onGetMovie);
    nerva::MarkValue(engine, state->onGetFlashPlayer);
    nerva::MarkValue(engine, state->onMovieLoaded);
    for (auto& [id, timer] : state->timers) {
        nerva::MarkValue(engine, timer.target);
        nerva::MarkValue(engine, timer.method);
        for (const CScriptValue& v : timer.arguments) nerva::MarkValue(engine, v);
    }
}

void FreeState(void* data) {
    auto* state = static_cast<CApplicationState*>(data);
    // Thread timers are killed with a null window so TimerTick never fires for a freed state.
    for (auto& [id, timer] : state->timers) KillTimer(nullptr, id);
    if (g_current == state) g_current = nullptr;
    delete state;
}



// ---- timers ---------------------------------------------------------------------------

void CALLBACK TimerTick(HWND, UINT, UINT_PTR id, DWORD) {
    fw::GuardedVoid("interval timer", [&] {
        // A tick is ignored when no state is current, the id belongs to no live timer, or there is
        // no frame.
        CApplicationState* state = g_current;
        if (!state) return;
        auto it = state->timers.find(id);
        CCommandBridge* bridge = Bridge();
        if (it == state->timers.end() || !bridge) return;
        CScriptEngine& engine = *state->engine;
        // The call may clear this very timer: work on copies held as roots.
        CIntervalTimer timer = it->second;
        std::vector<CScriptValue> held = {timer.target, timer.method};
        nerva::CValueRoot heldRoot(engine, held.data(), held.size());
        nerva::CValueRoot argRoot(engine, timer.arguments.data(), timer.arguments.size());
        CCommandBridge::CScope scope(*bridge);
        CScriptValue result;
        // Either call's return value is dropped.
        if (timer.method.tag == nerva::TagUndefined)
            nerva::CallFromNative(engine, nerva::MakeNull(), timer.target, timer.arguments.data(), result);
        else
            nerva::CallMethodByName(engine, timer.target, nerva::ToNarrow(timer.method), timer.arguments.data());
    });
}

CScriptValue SetInterval(CScriptEngine& engine, CApplicationState& state, const CArgBlock& args) {
    CIntervalTimer timer;
    int extraFrom;
    int64_t ms;
    // Two forms are accepted: (function, ms, extra…) or (object, methodName, ms, extra…). Any
    // other call returns 0, the same value as a failed SetTimer.
    if (args.Count() >= 2 && script::IsFunction(args[0]) && script::IsNumber(args[1])) {
        timer.target = args[0];
        timer.method = nerva::MakeUndefined();
        ms = nerva::ToInt64(engine, args[1]);
        extraFrom = 2;
    } else if (args.Count() >= 3 && !script::IsFunction(args[0]) && args[1].tag == nerva::TagString &&
               script::IsNumber(args[2])) {
        timer.target = args[0];
        timer.method = args[1];
        ms = nerva::ToInt64(engine, args[2]);
        extraFrom = 3;
    } else {
        return nerva::MakeInt(0);
    }
    timer.arguments.push_back(nerva::MakeInt(args.Count() - extraFrom));
    for (int i = extraFrom; i < args.Count(); ++i) timer.arguments.push_back(args[i]);
    // For example, 0 ms becomes USER_TIMER_MINIMUM (10), and very large values become
    // USER_TIMER_MAXIMUM.
    UINT elapse = UINT(std::clamp<int64_t>(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    // With no window, Windows picks a new id and calls TimerTick when the thread's message loop
    // dispatches the tick.
    UINT_PTR id = SetTimer(nullptr, 0, elapse, &TimerTick);
    if (!id) return nerva::MakeInt(0);
    state.timers[id] = std::move(timer);
    return nerva::MakeInt(int64_t(id));
}

// ---- the movie host's cursor and drag region ------------------------------------------

void SetMovieCursor(CScriptEngine& engine, const CScriptValue& value) {
    CShockwaveFlash* flash = Flash();
    if (!flash) return;
    // null drops the custom cursor. Other non-string values do nothing.
    if (value.tag == nerva::TagNull) {
        flash->SetCustomCursor(nullptr);
        return;
    }
    if (value.tag != nerva::TagString) return;
    std::string name = script::AnsiToUtf8(nerva::ToNarrow(value));
    if (EqualsNoCase(name, "hide")) {
        // ShowCursor keeps a counter. Lowering it until it is negative hides the cursor however
        // often it was shown before, and the loop below raises it back to zero or above for every
        // other name.
        while (ShowCursor(FALSE) >= 0) {
        }
        return;
    }
    while (ShowCursor(TRUE) < 0) {
    }
    // The name is first tried as a path and then through GetAdditionalFile. When neither loads,
    // the current custom cursor stays.
    HCURSOR cursor = LoadCursorFromFileW(fw::Widen(name).c_str());
    if (!cursor) {
        std::string extra = GetAdditionalFile(name);
        if (!extra.empty()) cursor = LoadCursorFromFileW(fw::Widen(extra).c_str());
    }
    if (cursor) flash->SetCustomCursor(cursor);
}

void SetDragRegionFromScript(CScriptEngine& engine, const CArgBlock& args) {
    CShockwaveFlash* flash = Flash();
    if (!flash) return;
    if (args.Count() >= 4) {
        int64_t v[4];
        for (int i = 0; i < 4; ++i) {
            if (!script::IsNumber(args[i])) return;
            v[i] = nerva::ToInt64(engine, args[i]);
        }
        // Arguments are x, y, width, height. For example, 10, 20, 100, 50 gives the rectangle from
        // (10,20) to (110,70). Any non-number among the four leaves the region unchanged.
        flash->SetDragRegion(CreateRectRgn(int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])));
    } else if (args.Count() >= 1 && args[0].tag == nerva::TagString) {
        // A missing or malformed mask gives null, which has the same effect as a call with no
        // arguments.
        flash->SetDragRegion(LoadMaskRegion(script::AnsiToUtf8(nerva::ToNarrow(args[0]))));
    } else if (args.Count() == 0) {
        flash->SetDragRegion(nullptr);
    }
}

// ---- members --------------------------------------------------------------------------

std::string BaseFolderFor(CScriptEngine& engine, const CArgBlock& args) {
    // With no arguments the executable's folder is used. A non-string argument gives an empty
    // folder, which the caller treats as "no change".
    if (args.Count() == 0) return ExecutableFolder();
    if (args[0].tag != nerva::TagString) return {};
    std::string name = script::AnsiToUtf8(nerva::ToNarrow(args[0]));
    CMovieListBlock& movies = CProjectorApp::Instance().Movies();
    // "movies" gives the folder of the first movie entry, with its trailing slash. The result is
    // empty when there is no such entry or its path has no slash.
    if (EqualsNoCase(name, "movies")) {
        for (const CMovieEntry& e : movies.list.entries)
            if (e.kind == KindMovie) {
                size_t slash = e.path.find_last_of("\\/");
                return slash == std::string::npos ? std::string() : e.path.substr(0, slash + 1);
            }
        return {};
    }
    if (EqualsNoCase(name, "attachments")) {
        std::string folder = GetAttachmentsFolder();
        MakeDirectories(folder);
        return folder;
    }
    // Any other name is used only if it is an existing directory.
    return IsDirectory(name) ? name : std::string();
}

std::wstring FolderUrl(const std::string& folder) {
    std::wstring url = fw::Widen(folder);
    for (wchar_t& c : url)
        if (c == L'\\') c = L'/';
    if (url.empty() || url.back() != L'/') url += L'/';
    return L"file:///" + url;
}

bool Associate(const std::string& extension, const std::string& className) {
    std::wstring exe = fw::Widen(ExecutablePath());
    std::wstring cls = fw::Widen(className), ext = fw::Widen(extension);
    auto setDefault = [](const std::wstring& key, const std::wstring& value) {
        return RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), DWORD(value.size() * 2)) ==
               ERROR_SUCCESS;
    };
    // The class gets an icon (the executable's icon at index 1) and an open command that passes
    // the file as "%1". Any failed write returns false, and the script call ignores the result.
    if (!setDefault(cls + L"\\DefaultIcon", exe + L",1")) return false;
    if (!setDefault(cls + L"\\shell\\open\\command", exe + L" \"%1\"")) return false;
    wchar_t current[512] = L"";
    // RegQueryValueW takes and returns the buffer size in bytes, not characters.
    LONG size = sizeof current;
    // The extension key is rewritten only when it cannot be read or names a different class.
    if (RegQueryValueW(HKEY_CLASSES_ROOT, ext.c_str(), current, &size) != ERROR_SUCCESS || current != cls)
        return setDefault(ext, cls);
    return true;
}

int OnProperty(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    auto& state = *static_cast<CApplicationState*>(cls->classData);
    CScriptValue* handler = nullptr;
    switch (MemberOf(state, atom)) {
        case kCmdLine:
            // cmdLine and cmdItems are read-only. A write returns 1 and is ignored.
            if (!set) *value = nerva::FromNarrow(engine, CProjectorApp::Instance().CommandLine());
            return 1;
        case kCmdItems:
            if (!set) {
                // Each read splits the command line again and returns a new array.
                std::vector<std::string> items = SplitCommandItems(CProjectorApp::Instance().CommandLine());
                nerva::CScriptArray* array = nerva::NewArray(engine, items.size());
                *value = nerva::MakeArrayValue(array);
                for (size_t i = 0; i < items.size(); ++i)
                    nerva::PutElement(engine, array, i, nerva::FromNarrow(engine, items[i]));
            }
            return 1;
        case kTraceWnd:
            // traceWnd always reads as null, and isScr and isPreview always read as false.
            if (!set) *value = nerva::MakeNull();
            return 1;
        case kIsScr:
        case kIsPreview:
            if (!set) *value = nerva::MakeBool(false);
            return 1;
        case kAppearance:
        case kSizeAndPos:
        case kInteraction:
        case kBehaviour:
        case kSysTray:
        case kStatusBar:
        case kDragDrop:
        case kClipboard: {
            static const char* const kGlobals[] = {"_Appearance_", "_SizeAndPos_", "_Interaction_", "_Behaviour_",
                                                   "_Tray_", "_StatusBar_", "_DragDrop_", "_Clipboard_"};
            // For example, kSysTray is offset 4 from kAppearance, so it reads the global "_Tray_".
            if (!set) *value = nerva::GlobalSlot(engine, nerva::Intern(engine, kGlobals[MemberOf(state, atom) - kAppearance]));
            return 1;
        }
        case kOnGetMovie: handler = &state.onGetMovie; break;
        case kOnGetFlashPlayer: handler = &state.onGetFlashPlayer; break;
        case kOnMovieLoaded: handler = &state.onMovieLoaded; break;
        case kCursor:
            // cursor is write-only; a read leaves *value untouched.
            if (set) SetMovieCursor(engine, *value);
            return 1;
        case kCaptureMouse: {
            CShockwaveFlash* flash = Flash();
            HWND w = flash ? flash->ControlWindow() : nullptr;
            if (!set) {
                *value = nerva::MakeBool(w && GetCapture() == w);
            } else if (w) {
                // Release happens only when this control holds the capture, so another window's
                // capture is left alone.
                if (nerva::ToBoolean(*value))
                    SetCapture(w);
                else if (GetCapture() == w)
                    ReleaseCapture();
            }
            return 1;
        }
        case kSetFocus: {
            CShockwaveFlash* flash = Flash();
            HWND w = flash ? flash->ControlWindow() : nullptr;
            if (!set)
                *value = nerva::MakeBool(w && GetFocus() == w);
            else if (w && nerva::ToBoolean(*value))
                SetFocus(w);
            return 1;
        }
        default:
            return 0;
    }
    if (set) {
        *handler = script::IsFunction(*value) ? *value : nerva::MakeUndefined();
    } else {
        *value = *handler;
    }
    return 1;
}

int OnMethod(CScriptEngine& engine, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result,
             const CArgBlock& args) {
    auto& state = *static_cast<CApplicationState*>(cls->classData);
    *result = nerva::MakeUndefined();
    switch (MemberOf(state, atom)) {
        case kGetBasePath: {
            CShockwaveFlash* flash = Flash();
            fw::CVariant base;
            // null is returned when there is no movie control or its "Base" property cannot be
            // read.
            if (flash && SUCCEEDED(flash->Dispatch().Get(L"Base", base)))
                *result = script::Utf8Value(engine, fw::Narrow(base.AsText().value_or(L"")));
            else
                *result = nerva::MakeNull();
            return 1;
        }
        case kSetBasePath: {
            std::string folder = BaseFolderFor(engine, args);
            // An empty folder (unknown name or missing directory) leaves the base unchanged.
            if (CShockwaveFlash* flash = Flash(); flash && !folder.empty()) flash->SetBase(FolderUrl(folder));
            return 1;
        }
        case kSetDragRegion:
            SetDragRegionFromScript(engine, args);
            return 1;
        case kAbout:
            if (CMainFrame* frame = CProjectorApp::Instance().Frame())
                PostMessageW(frame->Handle(), WM_SYSCOMMAND, ID_APP_ABOUT, 0);
            return 1;
        case kSetInterval:
            *result = SetInterval(engine, state, args);
            return 1;
        case kClearInterval:
            if (args.Count() >= 1 && script::IsNumber(args[0])) {
                UINT_PTR id = UINT_PTR(nerva::ToInt64(engine, args[0]));
                // Only ids this state created are killed. Unknown ids are ignored.
                if (state.timers.erase(id)) KillTimer(nullptr, id);
            }
            return 1;
        case kAssociate:
            if (args.Count() >= 2 && args[0].tag == nerva::TagString && args[1].tag == nerva::TagString)
                Associate(script::AnsiToUtf8(nerva::ToNarrow(args[0])), script::AnsiToUtf8(nerva::ToNarrow(args[1])));
            return 1;
        case kTraceToFile:
            // The current file is always closed first, so a call without a string argument just
            // stops tracing to a file.
            CTraceFile::Instance().Close();
            if (args.Count() >= 1 && args[0].tag == nerva::TagString)
                CTraceFile::Instance().Open(script::AnsiToUtf8(nerva::ToNarrow(args[0])));
            return 1;
        case kSendMessage: {
            if (args.Count() < 2 || !script::IsNumber(args[0]) || !script::IsNumber(args[1])) return 1;
            // The window handle and message come straight from script numbers. The result of
            // SendMessageA is returned as an integer.
            HWND window = reinterpret_cast<HWND>(intptr_t(nerva::ToInt64(engine, args[0])));
            UINT message = UINT(nerva::ToInt64(engine, args[1]));
            WPARAM wp = args.Count() >= 3 && script::IsNumber(args[2]) ? WPARAM(nerva::ToInt64(engine, args[2])) : 0;
            LPARAM lp = args.Count() >= 4 && script::IsNumber(args[3]) ? LPARAM(nerva::ToInt64(engine, args[3])) : 0;
            *result = nerva::MakeInt(int64_t(SendMessageA(window, message, wp, lp)));
            return 1;
        }
        default:
            return 0;
    }
}

void RegisterConstants(CScriptEngine& engine) {
    // Each name becomes a global integer. The values are the bits of the project settings that
    // ApplyAppearance and the placement code read.
    static const std::pair<const char*, int64_t> kConstants[] = {
        {"$WSRECTANGLE", 0}, {"$WSTRANSPARENT", 1},
        {"$BSNONE", 0x1}, {"$BSSINGLE", 0x10}, {"$BSRESIZABLE", 0x100}, {"$BSSMALLCAPTION", 0x1000},
        {"$BSHIDETASKBUTTON", 0x10000},
        {"$BIMAXIMIZE", 0x1}, {"$BIMINIMIZE", 0x10}, {"$BISYSTEMMENU", 0x100}, {"$BIHELP", 0x1000},
        {"$SMSHOWALL", 0x1}, {"$SMNORMAL", 0x10}, {"$SMNOBORDER", 0x2}, {"$SMSTRETCHFIT", 0x100},
        {"$SSDEFAULT", 0}, {"$SSFULLSCREEN", 1}, {"$SSMAXIMIZED", 2}, {"$SSCUSTOMIZED", 3}, {"$SSPERCENT", 4},
        {"$ASTOPLEFT", 0}, {"$ASTOPCENTER", 1}, {"$ASTOPRIGHT", 2}, {"$ASCENTERLEFT", 3}, {"$ASSCREENCENTER", 4},
        {"$ASCENTERRIGHT", 5}, {"$ASBOTTOMLEFT", 6}, {"$ASBOTTOMCENTER", 7}, {"$ASBOTTOMRIGHT", 8},
        {"$LBSEND", 0}, {"$LBDRAG", 1}, {"$LBIGNORE", 2}, {"$RBSEND", 0}, {"$RBCONTEXTMENU", 1}, {"$RBIGNORE", 2},
        {"$KPSEND", 0x1}, {"$KPIGNORE", 0x10}, {"$KPDISABLEWINDOWKEYS", 0x100},
        {"$EKESC", 0x1}, {"$EKHOTKEY", 0x10},
        {"$CMCONFIGURE", 0x1}, {"$CMFLASHPLAY", 0x10}, {"$CMABOUT", 0x100}, {"$CMHELP", 0x1000},
    };
    for (const auto& [name, value] : kConstants) nerva::GlobalSlot(engine, nerva::Intern(engine, name)) = nerva::MakeInt(value);
}

}  // namespace

namespace script {

void RegisterApplication(CScriptEngine& engine) {
    CScriptClass* cls = nerva::NewClass(engine);
    // The class owns this state: FreeState deletes it and kills its timers when the engine frees
    // the class.
    auto* state = new CApplicationState;
    state->engine = &engine;
    for (const char* name : kMemberNames) state->members.push_back(nerva::Intern(engine, name));
    cls->classData = state;
    cls->freeClassData = &FreeState;
    cls->onMark = &MarkState;
    cls->onCall = &hostlib::YieldClassValue;
    cls->onConstruct = &hostlib::ConstructClassValue;
    cls->onProperty = &OnProperty;
    cls->onMethod = &OnMethod;
    nerva::DefineGlobalClass(engine, "Application", cls);
    // The newest engine becomes the one that projector events call into.
    g_current = state;
    RegisterConstants(engine);
    RegisterGlobalFunctions(engine);
}

}  // namespace script

std::optional<std::string> AskScriptForControlPath() {
    // Without a registered engine or a frame there is no answer, and the caller keeps its own
    // choice.
    if (!g_current) return std::nullopt;
    CCommandBridge* bridge = Bridge();
    if (!bridge) return std::nullopt;
    CCommandBridge::CScope scope(*bridge);
    return script::AskHandler(*g_current->engine, g_current->onGetFlashPlayer);
}

std::optional<std::string> AskScriptForFirstMovie() {
    // Works like AskScriptForControlPath, but asks the onGetMovie handler.
    if (!g_current) return std::nullopt;
    CCommandBridge* bridge = Bridge();
    if (!bridge) return std::nullopt;
    CCommandBridge::CScope scope(*bridge);
    return script::AskHandler(*g_current->engine, g_current->onGetMovie);
}

void RaiseMovieLoaded(const std::string& path) {
    CApplicationState* state = g_current;
    CCommandBridge* bridge = Bridge();
    // Nothing is sent unless onMovieLoaded holds a function.
    if (!state || !bridge || !script::IsFunction(state->onMovieLoaded)) return;
    CScriptEngine& engine = *state->engine;
    CCommandBridge::CScope scope(*bridge);
    // The path is converted from UTF-8 to the script's ANSI text. The handler, the path string and
    // the result slot are rooted together while the call runs.
    CScriptValue held[3] = {state->onMovieLoaded, nerva::FromNarrow(engine, script::Utf8ToAnsi(path)),
                            nerva::MakeUndefined()};
    nerva::CValueRoot root(engine, held, 3);
    // The arguments follow the timer layout: the count first, then the path. The handler's result
    // in held[2] is ignored.
    CScriptValue args[2] = {nerva::MakeInt(1), held[1]};
    nerva::CallFromNative(engine, nerva::MakeNull(), held[0], args, held[2]);
}

}  // namespace vantor
